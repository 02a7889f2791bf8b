// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlChannel.h"

#include <QSocketNotifier>

#include <cerrno>
#include <unistd.h>

namespace kelto::sim {

// Buffers stdin in m_pending, cuts it at each newline and writes the handler's answer to each line
// to stdout. The notifier drives it from the event loop: it calls readInput, which passes lines to
// dispatch. At end of input an unfinished last line is still answered before reading stops.
ControlChannel::ControlChannel(Handler handler, QObject *parent) : QObject(parent), m_handler(std::move(handler))
{
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ControlChannel::readInput);
}

void ControlChannel::writeLine(const QByteArray &line)
{
    const QByteArray bytes = line + '\n';
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

void ControlChannel::readInput()
{
    // One read per wake-up: stdin stays blocking (it may be shared with a
    // shell), and the notifier says that this read will not wait.
    char buffer[4096];
    ssize_t n;
    do {
        n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN)
        return;
    if (n <= 0) {
        if (!m_pending.isEmpty())
            dispatch(std::exchange(m_pending, {}));
        stop();
        return;
    }
    m_pending.append(buffer, n);
    qsizetype end;
    // A read may bring several lines or part of one: "a\nb\nc" dispatches "a" and "b" and keeps
    // "c" for the next read.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        dispatch(std::move(line));
    }
}

void ControlChannel::dispatch(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    writeLine(m_handler(line));
}

void ControlChannel::stop()
{
    // End of input leaves stdin readable, so an enabled notifier would keep firing. Deletion is
    // deferred because stop runs inside that notifier's own signal.
    m_notifier->setEnabled(false);
    m_notifier->deleteLater();
    m_notifier = nullptr;
}

} // namespace kelto::sim
