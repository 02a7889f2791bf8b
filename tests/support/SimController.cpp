// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/SimController.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace kelto::test {

namespace {

// Runs kelto-sim as a child process and works it line by line over its pipes. The first line it
// prints is the device path; after that command() writes one line and reads one line back, so
// answers are matched to commands by order alone. The named getters and setters format a line for
// command() and parse the text it returns. A failure is recorded through fail() and yields an
// empty text, which they read as 0, false or an empty map.
constexpr int StartTimeoutMs = 10000;
constexpr int AnswerTimeoutMs = 5000;

QString onOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

} // namespace

SimController::SimController(int model, QStringList extraArgs)
{
    QStringList args{QStringLiteral("--model"), QString::number(model)};
    // Only the exact argument "--speed" in extraArgs replaces the default.
    if (!extraArgs.contains(QStringLiteral("--speed")))
        args << QStringLiteral("--speed") << QStringLiteral("100");
    args << extraArgs;
    m_process.setReadChannel(QProcess::StandardOutput);
    // Its messages belong in the test's log.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes must not leave simulators behind.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The channel mode and the child modifier apply only to a start that comes after them.
    m_process.start(QStringLiteral(KELTO_SIM_PATH), args);
    if (!m_process.waitForStarted(StartTimeoutMs)) {
        fail(QStringLiteral("kelto-sim did not start: ") + m_process.errorString());
        return;
    }
    QByteArray line;
    // On failure the path stays empty, which keeps isRunning() false even while the process lives.
    if (!readLine(line, StartTimeoutMs)) {
        fail(QStringLiteral("kelto-sim printed no device path"));
        return;
    }
    m_devicePath = QString::fromLocal8Bit(line);
}

SimController::~SimController()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asks first, and kills only when the process has not gone within five seconds.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

bool SimController::isRunning() const { return m_process.state() == QProcess::Running && !m_devicePath.isEmpty(); }

// qFail() records the failure but does not leave the calling function, so callers must return by
// themselves.
void SimController::fail(const QString &message) { QTest::qFail(qPrintable(message), __FILE__, __LINE__); }

bool SimController::readLine(QByteArray &line, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Whole lines are looked for first, so one printed just before the process ended is still
    // returned. The loop is needed because a wake-up may bring only part of a line.
    while (!m_process.canReadLine()) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired())
            return false;
        m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    line = m_process.readLine();
    // canReadLine() was true, so the last byte is the newline.
    line.chop(1);
    return true;
}

QString SimController::command(const QString &line)
{
    if (m_process.state() != QProcess::Running) {
        fail(QStringLiteral("kelto-sim is not running for '%1'").arg(line));
        return {};
    }
    m_process.write(line.toLocal8Bit() + '\n');
    // No event loop runs here to push the bytes out, so this call has to do it.
    m_process.waitForBytesWritten(AnswerTimeoutMs);
    QByteArray answer;
    if (!readLine(answer, AnswerTimeoutMs)) {
        fail(QStringLiteral("kelto-sim did not answer '%1' within %2 ms").arg(line).arg(AnswerTimeoutMs));
        return {};
    }
    // A bare "ok" gives an empty text and "ok 120" gives "120"; anything else counts as a refusal.
    if (answer == "ok")
        return {};
    if (answer.startsWith("ok "))
        return QString::fromLocal8Bit(answer.mid(3));
    fail(QStringLiteral("kelto-sim refused '%1': %2").arg(line, QString::fromLocal8Bit(answer)));
    return {};
}

QByteArray SimController::received() { return QByteArray::fromHex(command(QStringLiteral("record")).toLatin1()); }

void SimController::clearReceived() { command(QStringLiteral("clear")); }

// A failed command also gives 0 here, with the failure already recorded.
qint32 SimController::position() { return command(QStringLiteral("position")).toInt(); }

void SimController::setPosition(qint32 steps) { command(QStringLiteral("position %1").arg(steps)); }

bool SimController::moving() { return command(QStringLiteral("moving")) == QLatin1String("1"); }

void SimController::waitIdle(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // A failed command reads as not moving, so a dead simulator ends this loop instead of adding a
    // failure every 2 ms.
    while (moving()) {
        if (deadline.hasExpired()) {
            fail(QStringLiteral("kelto-sim still moving after %1 ms").arg(timeoutMs));
            return;
        }
        QThread::msleep(2);
    }
}

QMap<QString, QString> SimController::state()
{
    QMap<QString, QString> values;
    const QStringList pairs = command(QStringLiteral("state")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &pair : pairs) {
        // Splits at the first '=', so a value may contain another one; pairs without a name are
        // skipped.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq > 0)
            values.insert(pair.left(eq), pair.mid(eq + 1));
    }
    return values;
}

void SimController::setTemperature(double celsius)
{
    // Up to ten significant digits and a decimal point whatever the locale: -3.25 is sent as "temp
    // -3.25".
    command(QStringLiteral("temp ") + QString::number(celsius, 'g', 10));
}

void SimController::setSensor(bool present) { command(QStringLiteral("sensor ") + onOff(present)); }
void SimController::setSilent(bool on) { command(QStringLiteral("silent ") + onOff(on)); }
void SimController::setGarbage(bool on) { command(QStringLiteral("garbage ") + onOff(on)); }
void SimController::setShort(bool on) { command(QStringLiteral("short ") + onOff(on)); }
void SimController::setHandshake(char reply) { command(QStringLiteral("handshake ") + QLatin1Char(reply)); }
void SimController::setDelay(int ms) { command(QStringLiteral("delay %1").arg(ms)); }
void SimController::setModel(int model) { command(QStringLiteral("model %1").arg(model)); }
void SimController::closePort() { command(QStringLiteral("close")); }

QString SimController::reopenPort()
{
    const QString path = command(QStringLiteral("reopen"));
    // After a failed reopen the old path stays in place.
    if (!path.isEmpty())
        m_devicePath = path;
    return path;
}

} // namespace kelto::test
