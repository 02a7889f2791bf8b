// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PtyPair.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace kelto::test {

// Plays the far end of a serial line over a pseudo-terminal. PtyPair owns the master descriptor
// and does timed reads and writes on it; ScriptedDevice works through its script on a thread of
// its own, using those calls and logging both directions under m_mutex. finish() sets the atomic
// m_stop, joins the thread and returns the log. PtyPair has no lock and the device keeps only a
// reference to it, so the pair must outlive the device. A failed open leaves m_master at -1, which
// read() and write() take as nothing to do.
PtyPair::PtyPair()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
        return;
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        closeMaster();
        return;
    }
    termios tio{};
    if (::tcgetattr(m_master, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_master, TCSANOW, &tio);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
}

PtyPair::~PtyPair() { closeMaster(); }

void PtyPair::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    // Back at -1, a later call, such as the destructor's, does not close the descriptor again.
    m_master = -1;
}

void PtyPair::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
    }
}

QByteArray PtyPair::read(int n, int timeoutMs)
{
    QByteArray out;
    const QDeadlineTimer deadline(timeoutMs);
    while (m_master >= 0 && out.size() < n) {
        pollfd p{m_master, POLLIN, 0};
        const int left = int(deadline.remainingTime());
        // An expired deadline leaves 0 ms, so poll() still picks up bytes already there but does
        // not wait.
        if (::poll(&p, 1, left) <= 0)
            break;
        char buf[256];
        // A master whose slave is closed reports EIO until the slave is
        // opened again; that is silence, not the end.
        const ssize_t got = ::read(m_master, buf, size_t(qMin<qsizetype>(n - out.size(), sizeof buf)));
        // With the slave closed, poll() returns at once, so the short sleep keeps this loop from
        // spinning until the deadline.
        if (got > 0)
            out.append(buf, got);
        else if (deadline.hasExpired())
            break;
        else if (got < 0 && errno == EIO)
            QThread::msleep(2);
    }
    return out;
}

QByteArray PtyPair::drain(int quietMs)
{
    QByteArray out;
    for (;;) {
        // quietMs bounds each round, not the whole drain: 5000 waiting bytes come as 4096, then
        // 904, and an empty third round ends it.
        const QByteArray more = read(4096, quietMs);
        if (more.isEmpty())
            return out;
        out += more;
    }
}

// m_thread is declared last, so the log, the mutex and the flags exist before run() uses them.
ScriptedDevice::ScriptedDevice(PtyPair &pty, QList<Step> script)
    : m_pty(pty), m_script(std::move(script)), m_thread([this] { run(); })
{
}

ScriptedDevice::~ScriptedDevice() { finish(0); }

void ScriptedDevice::logEntry(char direction, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    const QString text = QString::fromLatin1(bytes);
    // Consecutive reads are one stretch of what the driver sent.
    if (direction == '<' && !m_log.isEmpty() && m_log.last().startsWith(QLatin1Char('<')))
        m_log.last() += text;
    else
        m_log << QLatin1Char(direction) + text;
}

void ScriptedDevice::run()
{
    for (const Step &step : std::as_const(m_script)) {
        QByteArray got;
        const QDeadlineTimer wait(5000);
        // Asks only for the bytes still missing, so whatever follows the command stays for later
        // reads; the 20 ms slices let m_stop be noticed soon.
        while (got.size() < step.expect.size() && !m_stop && !wait.hasExpired())
            got += m_pty.read(int(step.expect.size() - got.size()), 20);
        logEntry('<', got);
        if (got != step.expect || m_stop)
            break;
        // Keep listening while the reply is held back: a command written
        // now is one that did not wait for this reply.
        const QDeadlineTimer hold(step.delayMs);
        // These bytes go to the log only and are not matched against the next step.
        while (!hold.hasExpired())
            logEntry('<', m_pty.read(4096, int(hold.remainingTime())));
        for (qsizetype i = 0; i < step.reply.size(); ++i) {
            if (i > 0 && step.gapMs > 0)
                QThread::msleep(step.gapMs);
            m_pty.write(step.reply[i]);
            logEntry('>', step.reply[i]);
        }
    }
    while (!m_stop)
        logEntry('<', m_pty.read(4096, 10));
}

QStringList ScriptedDevice::finish(int quietMs)
{
    if (!m_finished) {
        if (quietMs > 0)
            QThread::msleep(quietMs);
        // Must come before the join, since run() loops until it sees the flag.
        m_stop = true;
        m_thread.join();
        m_finished = true;
    }
    std::lock_guard lock(m_mutex);
    return m_log;
}

} // namespace kelto::test
