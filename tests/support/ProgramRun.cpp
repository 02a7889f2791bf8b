// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ProgramRun.h"

#include <QDeadlineTimer>

namespace kelto::test {

// Runs child processes and collects what they print. runProgram() owns its process and sees it to
// its end, while waitForError() watches one the caller has started and does not stop it.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

ProgramResult runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                         int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    ProgramResult result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        // Waits for the kill to take effect, so that the exit status and the last output are
        // settled before they are read.
        process.waitForFinished();
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

bool waitForError(QProcess &process, const QString &text, QString &err, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Output adds up in err, so a text split over two reads is still found.
    while (!err.contains(text)) {
        if (process.state() == QProcess::NotRunning || deadline.hasExpired()) {
            // The last output may hold the text, so it is read before the answer is given.
            err += QString::fromLocal8Bit(process.readAllStandardError());
            return err.contains(text);
        }
        process.waitForReadyRead(100);
        err += QString::fromLocal8Bit(process.readAllStandardError());
    }
    return true;
}

} // namespace kelto::test
