// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kelto::test {

// The environment of a program started from a shell with no display:
// the test's own, without DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM.
QProcessEnvironment withoutDisplay();

struct ProgramResult {
    bool finished = false; // false: still running after the timeout, then killed
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end; the timeout only tells a hang from an answer.
ProgramResult runProgram(const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &environment = withoutDisplay(), int timeoutMs = 60000);

// Waits until the running program's standard error holds `text`; false when
// the program ended or the timeout passed first.  What was read is kept in
// `err`.
bool waitForError(QProcess &process, const QString &text, QString &err, int timeoutMs = 60000);

} // namespace kelto::test
