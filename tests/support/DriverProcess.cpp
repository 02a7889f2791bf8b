// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/DriverProcess.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kelto::test {

namespace {

// Starts the driver program as a child process, gathers what it prints in m_output and learns its
// readiness and ports from that text. The waits, the port queries and log() call take() to bring
// m_output up to date. Child set-up, environment and the output pipe must be chosen before
// start(). alpacaRequest() stands apart: it sends one HTTP request over a socket of its own.
const QByteArray ReadyLine = "kelto-focuser ready";

} // namespace

DriverProcess::DriverProcess(QString configHome, QStringList args)
    : m_configHome(std::move(configHome)), m_args(std::move(args))
{
    // Starts from the test's own environment; the offscreen platform is a default that
    // setEnvironment() can replace.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_configHome);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

DriverProcess::~DriverProcess()
{
    // The kill comes first because it still reads the last output from the pipe that closeOutput()
    // closes.
    kill();
    closeOutput();
}

void DriverProcess::setChildSetup(std::function<void()> setup) { m_childSetup = std::move(setup); }

void DriverProcess::setEnvironment(const QString &name, const QString &value)
{
    // processEnvironment() returns a copy, so the change counts only once it is set back.
    QProcessEnvironment env = m_process.processEnvironment();
    env.insert(name, value);
    m_process.setProcessEnvironment(env);
}

void DriverProcess::useOwnOutputPipe()
{
    // A second call keeps the first pipe. O_CLOEXEC closes both original ends when the child
    // starts the program, while the copies made by dup2() in start() stay open.
    if (m_outputPipe[0] < 0 && ::pipe2(m_outputPipe, O_CLOEXEC) != 0)
        qFatal("no pipe for the driver's output");
}

void DriverProcess::closeOutput()
{
    for (int &fd : m_outputPipe) {
        if (fd >= 0)
            ::close(fd);
        // -1 marks an end as closed: a repeated call then does nothing, and take() leaves the pipe
        // alone.
        fd = -1;
    }
}

bool DriverProcess::start()
{
    const int pipeEnd = m_outputPipe[1];
    // Runs in the child between fork and exec. The output is redirected first, so whatever
    // m_childSetup prints goes to the pipe too.
    m_process.setChildProcessModifier([this, pipeEnd] {
        if (pipeEnd >= 0) {
            ::dup2(pipeEnd, STDOUT_FILENO);
            ::dup2(pipeEnd, STDERR_FILENO);
        }
        if (m_childSetup)
            m_childSetup();
    });
    // Port 0 asks for a free port, so tests can run side by side; the real numbers are read from
    // the output by portSaid().
    m_process.start(QStringLiteral(KELTO_DRIVER_PATH), QStringList{QStringLiteral("--alpaca-port"), QStringLiteral("0"),
                                                                   QStringLiteral("--indi-port"), QStringLiteral("0")} +
                                                           m_args);
    const bool started = m_process.waitForStarted(10000);
    // Only the child writes into the pipe.
    if (m_outputPipe[1] >= 0) {
        ::close(m_outputPipe[1]);
        // Without this, closeOutput() would close the same number again, which may belong to
        // another file by then.
        m_outputPipe[1] = -1;
    }
    return started;
}

void DriverProcess::take()
{
    // Empty when the own pipe is in use, since the child's output then bypasses QProcess.
    m_output += m_process.readAll();
    if (m_outputPipe[0] < 0)
        return;
    char buffer[4096];
    for (;;) {
        // The zero timeout keeps take() from blocking when nothing is waiting. Once the writer is
        // gone and the pipe is empty, poll() reports a hang-up without POLLIN, which ends the loop
        // as well.
        pollfd ready{m_outputPipe[0], POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0 || !(ready.revents & POLLIN))
            return;
        const ssize_t n = ::read(m_outputPipe[0], buffer, sizeof buffer);
        if (n <= 0)
            return;
        m_output.append(buffer, n);
    }
}

bool DriverProcess::waitReady(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Taken before the process state is checked, so a ready line already printed counts even
        // if the program has ended since.
        take();
        if (m_output.contains(ReadyLine))
            return true;
        if (!running() || deadline.hasExpired())
            return false;
        // QProcess sees nothing of the own pipe and cannot wait on it, so that case looks again
        // every 20 ms. Otherwise the wait is cut into slices of at most 200 ms.
        if (m_outputPipe[0] >= 0)
            QThread::msleep(20);
        else
            m_process.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 200)));
    }
}

bool DriverProcess::waitFinished(int timeoutMs)
{
    const bool finished = !running() || m_process.waitForFinished(timeoutMs);
    // Collects what was printed up to the end, and after a timeout what has come so far, for
    // log().
    take();
    return finished;
}

void DriverProcess::terminate() { m_process.terminate(); }

void DriverProcess::kill()
{
    if (!running())
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
    take();
}

std::optional<quint16> DriverProcess::alpacaPort()
{
    static const QRegularExpression line(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)/"));
    return portSaid(line);
}

std::optional<quint16> DriverProcess::indiPort()
{
    static const QRegularExpression line(QStringLiteral("INDI interface listening on 127\\.0\\.0\\.1:(\\d+)"));
    return portSaid(line);
}

std::optional<quint16> DriverProcess::portSaid(const QRegularExpression &line)
{
    take();
    const auto match = line.match(QString::fromLocal8Bit(m_output));
    if (!match.hasMatch())
        return std::nullopt;
    return quint16(match.captured(1).toUInt());
}

QString DriverProcess::log()
{
    take();
    return QString::fromLocal8Bit(m_output);
}

QByteArray alpacaRequest(quint16 port, const QByteArray &method, const QByteArray &member, const QByteArray &form,
                         int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(timeoutMs))
        return {};
    const bool put = method == "PUT";
    // PUT carries the form as its body; other methods put it in the query, so GET of "position"
    // with "ClientID=1" asks for "position?ClientID=1". An empty form adds no question mark.
    QByteArray request = method + " /api/v1/focuser/0/" + member + (put || form.isEmpty() ? "" : "?" + form) +
                         " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (put)
        request +=
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + QByteArray::number(form.size()) +
            "\r\n";
    // This only queues the bytes; the waits below send them.
    socket.write(request + "\r\n" + (put ? form : QByteArray()));
    QByteArray reply;
    const QDeadlineTimer deadline(timeoutMs);
    // One JSON object per answer: it is whole once its closing brace came.
    while (!(reply.contains("\r\n\r\n{") && reply.endsWith('}'))) {
        // A slice of up to 1 s without data is no failure while the socket is connected and time
        // remains. A closed socket or a passed deadline ends the loop, and the caller gets the
        // part that came.
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000)))) {
            if (socket.state() != QAbstractSocket::ConnectedState || deadline.hasExpired())
                break;
            continue;
        }
        reply += socket.readAll();
    }
    return reply + socket.readAll();
}

} // namespace kelto::test
