// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/StdioServer.h"

#include "indi/IndiLimits.h"
#include "indi/IndiLog.h"
#include "indi/Session.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kelto::indi {

namespace {

// How long the last words may take to leave when the driver ends.
constexpr int FinalFlushMs = 1000;

// Carries one session over a pair of non-blocking descriptors. serve() reads chunks into the
// session while it is not busy; what the session answers comes back through Output to send(),
// which adds it to m_pending, and flush() writes as much as the descriptor takes, leaving the rest
// to the write notifier. start() has to succeed first, since it makes the session and the
// notifiers. The first end() stops reading and refuses new output, but what is already in
// m_pending may still leave.
QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The descriptor's flags before it was made non-blocking; -1 when it cannot be.
int makeNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return -1;
    return flags;
}

} // namespace

struct StdioServer::Output : SessionOutput {
    explicit Output(StdioServer &server) : server(server) {}
    void send(const QByteArray &bytes) override { server.send(bytes); }
    StdioServer &server;
};

StdioServer::StdioServer(FocuserDevice &device, ClientObjects &objects, int input, int output, QObject *parent)
    : QObject(parent), m_device(device), m_objects(objects), m_input(input), m_output(output)
{
}

StdioServer::~StdioServer()
{
    // The notifiers go first and are nulled because releasing the session can still send, and
    // flush() then tests m_writable.
    delete m_readable;
    delete m_writable;
    m_readable = m_writable = nullptr;
    // The release of the server's driver object goes out with the session.
    m_session.reset();
    // One deadline for the whole loop, not for each write: if the first round takes 300 ms, the
    // next poll waits 700 ms at most.
    const QDeadlineTimer deadline(FinalFlushMs);
    while (!m_pending.isEmpty() && !deadline.hasExpired()) {
        pollfd ready{m_output, POLLOUT, 0};
        if (::poll(&ready, 1, int(deadline.remainingTime())) <= 0 || (ready.revents & (POLLERR | POLLHUP)))
            break;
        const ssize_t n = ::write(m_output, m_pending.constData(), size_t(m_pending.size()));
        if (n <= 0 && errno != EAGAIN && errno != EINTR)
            break;
        if (n > 0)
            m_pending.remove(0, n);
    }
    if (m_inputFlags >= 0)
        ::fcntl(m_input, F_SETFL, m_inputFlags);
    if (m_outputFlags >= 0)
        ::fcntl(m_output, F_SETFL, m_outputFlags);
}

bool StdioServer::start()
{
    m_inputFlags = makeNonBlocking(m_input);
    m_outputFlags = makeNonBlocking(m_output);
    if (m_inputFlags < 0 || m_outputFlags < 0) {
        m_error = QStringLiteral("standard input and output cannot be used: %1").arg(systemError(errno));
        return false;
    }
    // The session keeps a plain reference to the sink, so the sink is made before it.
    m_sink = std::make_unique<Output>(*this);
    m_session = std::make_shared<Session>(ClientId, m_device, m_objects, *m_sink);
    // The server hides who its clients are; its own configuration decides
    // who reaches the driver.
    m_session->setPeer(true, true);
    // Called when a request that finished later has left nothing waiting: serve() then reads what
    // stayed in the pipe and turns the read notifier on again.
    m_session->whenReady([this] { serve(); });
    m_readable = new QSocketNotifier(m_input, QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, &StdioServer::serve);
    m_writable = new QSocketNotifier(m_output, QSocketNotifier::Write, this);
    // Off until something is left over: a pipe with room counts as writable, so the notifier would
    // fire without end.
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, &StdioServer::flush);
    // What came before the notifier was made is read at the next round.
    QMetaObject::invokeMethod(this, &StdioServer::serve, Qt::QueuedConnection);
    return true;
}

std::unique_ptr<StdioServer> StdioServer::started(FocuserDevice &device, ClientObjects &objects, QString &error)
{
    auto stdio = std::make_unique<StdioServer>(device, objects);
    if (!stdio->start()) {
        error = stdio->errorString();
        return nullptr;
    }
    return stdio;
}

void StdioServer::broadcast(const QByteArray &bytes)
{
    if (open() && m_session->follows())
        send(bytes);
}

void StdioServer::serve()
{
    // Input that comes while the server's request waits on the driver
    // stays in the pipe until it has been dealt with, so its elements stay
    // in order.
    if (m_serving || !open())
        return;
    m_serving = true;
    char buffer[ReadChunk];
    // Both are tested again for each chunk, as receive() may start a request that waits, or end
    // the connection through an answer that overflows m_pending.
    while (open() && !m_session->busy()) {
        const ssize_t n = ::read(m_input, buffer, sizeof buffer);
        if (n > 0) {
            if (!m_session->receive(QByteArrayView(buffer, n)))
                end(QStringLiteral("its INDI server sent malformed or oversized XML"));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes is the end of the input, while EAGAIN only means that the pipe is empty for
        // now, so the connection stays open.
        if (n == 0)
            end(QStringLiteral("its INDI server closed the driver's input"));
        else if (errno != EAGAIN)
            end(QStringLiteral("the driver's input cannot be read: %1").arg(systemError(errno)));
        break;
    }
    // Unread input would make the notifier fire again and again while a request is under way, so
    // it is off until the session is free.
    if (m_readable)
        m_readable->setEnabled(open() && !m_session->busy());
    m_serving = false;
}

void StdioServer::send(const QByteArray &bytes)
{
    if (m_ended)
        return;
    // Tested before anything is added, so a message goes in whole or not at all; one that fills
    // the limit exactly is still taken.
    if (m_pending.size() + bytes.size() > MaxPendingOutput) {
        end(QStringLiteral("its INDI server does not read what the driver sends"));
        return;
    }
    m_pending += bytes;
    flush();
}

void StdioServer::flush()
{
    // A write may take only a part: of 5000 bytes waiting it may take 4096, which leaves 904 at
    // the front for the next try, and on EAGAIN they wait for the notifier.
    while (!m_pending.isEmpty()) {
        const ssize_t n = ::write(m_output, m_pending.constData(), size_t(m_pending.size()));
        if (n > 0) {
            m_pending.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            // Nothing more can leave, so the rest is dropped; otherwise the notifier would stay on
            // and the destructor would try to write it again.
            m_pending.clear();
            end(QStringLiteral("the driver's output cannot be written: %1").arg(systemError(errno)));
        }
        break;
    }
    if (m_writable)
        m_writable->setEnabled(!m_pending.isEmpty());
}

// Can run inside the session's own receive(), by way of tell() and send(), so it leaves m_session
// in place for the destructor. m_ended is set before the signal, so a slot that calls back finds
// the server closed and ended() is not emitted twice.
void StdioServer::end(const QString &why)
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_readable)
        m_readable->setEnabled(false);
    qCInfo(lcIndi).noquote() << QStringLiteral("INDI on standard input and output ended: %1").arg(why);
    emit ended(why);
}

} // namespace kelto::indi
