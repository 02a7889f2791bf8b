// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/HttpListener.h"

#include "alpaca/HttpConnection.h"
#include "core/LogThrottle.h"
#include "platform/PeerAddress.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelto::alpaca {

namespace {

// Connections the kernel completes and holds for the server before it
// takes them.  Past this a new one's first packet is dropped, and its
// client tries again a second later: a Halt among them would wait.
constexpr int Backlog = 4096;

constexpr std::chrono::milliseconds RestWhenOutOfDescriptors{100};

} // namespace

HttpListener::HttpListener(const ConnectionLimits &limits, RequestHandler &handler, LogThrottle &log, QObject *parent)
    : QObject(parent), m_limits(limits), m_handler(handler), m_log(log),
      m_gate(limits.maxHeadBytes, log,
             [this](int descriptor, const QHostAddress &peer, const QByteArray &received) {
                 admitHalt(descriptor, peer, received);
             }),
      m_spare(::open("/dev/null", O_RDONLY | O_CLOEXEC))
{
    m_rest.setSingleShot(true);
    connect(&m_rest, &QTimer::timeout, this, [this] {
        if (m_acceptNotifier)
            m_acceptNotifier->setEnabled(true);
    });
}

HttpListener::~HttpListener()
{
    delete m_acceptNotifier;
    if (m_spare >= 0)
        ::close(m_spare);
}

bool HttpListener::listen(const QHostAddress &address, quint16 port)
{
    m_server.setListenBacklogSize(Backlog);
    if (!m_server.listen(address, port))
        return false;
    m_server.pauseAccepting();
    m_acceptNotifier = new QSocketNotifier(int(m_server.socketDescriptor()), QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, &HttpListener::acceptWaiting);
    return true;
}

void HttpListener::acceptWaiting()
{
    keepSpare();
    const int listening = int(m_server.socketDescriptor());
    for (int i = 0; i < AcceptsPerRound; ++i) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int descriptor =
            ::accept4(listening, reinterpret_cast<sockaddr *>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            admit(descriptor, platform::peerAddressFrom(address));
            continue;
        }
        switch (errno) {
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
            // That one went before it was taken; the next may be there.
            continue;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            if (refuseWithSpare(listening))
                continue;
            m_acceptNotifier->setEnabled(false);
            m_rest.start(RestWhenOutOfDescriptors);
            return;
        default:
            // None waiting (EAGAIN).
            return;
        }
    }
}

bool HttpListener::refuseWithSpare(int listening)
{
    m_log.warn(QStringLiteral("descriptors"),
               QStringLiteral("Alpaca interface is out of file descriptors: new connections are refused"));
    if (m_spare < 0)
        return false;
    ::close(m_spare);
    m_spare = -1;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int descriptor =
        ::accept4(listening, reinterpret_cast<sockaddr *>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (descriptor >= 0) {
        const QHostAddress peer = platform::peerAddressFrom(address);
        // No room, whatever the places say; a Halt from this machine is
        // served on the descriptor that was in reserve.
        m_gate.take(descriptor, peer, platform::isOnThisMachine(peer), QStringLiteral("Too many connections"));
    }
    keepSpare();
    return descriptor >= 0;
}

void HttpListener::keepSpare()
{
    if (m_spare < 0)
        m_spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void HttpListener::admit(int descriptor, const QHostAddress &peer)
{
    const bool onThisMachine = platform::isOnThisMachine(peer);
    if (!onThisMachine && m_roster.heldBy(peer) >= m_limits.maxPerRemotePeer) {
        // Freeing one of its own places also frees one of all.
        HttpConnection *own = m_roster.roomFor(m_limits.roomGrace, false, &peer);
        if (!own) {
            m_gate.take(descriptor, peer, false, QStringLiteral("Too many connections from this address"));
            return;
        }
        own->drop();
    } else if (m_roster.held() >= m_limits.maxConnections) {
        HttpConnection *other = m_roster.roomFor(m_limits.roomGrace, false);
        if (!other) {
            m_gate.take(descriptor, peer, onThisMachine, QStringLiteral("Too many connections"));
            return;
        }
        other->drop();
    }
    open(descriptor, peer);
}

void HttpListener::admitHalt(int descriptor, const QHostAddress &peer, const QByteArray &received)
{
    bool beyond = false;
    if (m_roster.held() >= m_limits.maxConnections) {
        // A client that polls without pause has had its answer and sends
        // the next request on a new connection at once.
        if (HttpConnection *other = m_roster.roomFor(m_limits.roomGrace, true))
            other->drop();
        else
            beyond = true;
    }
    if (beyond && m_beyondLimit.size() >= MaxHaltsBeyondLimit) {
        OverflowGate::answerBusy(descriptor, QStringLiteral("Too many connections"));
        return;
    }
    HttpConnection *connection = open(descriptor, peer);
    if (beyond) {
        m_beyondLimit.insert(connection);
        connection->lastRequestOnly();
    }
    connection->takeReceived(received);
}

HttpConnection *HttpListener::open(int descriptor, const QHostAddress &peer)
{
    auto *connection = new HttpConnection(descriptor, peer, m_limits, m_handler, this);
    connect(connection, &HttpConnection::phaseChanged, this, [this, connection] { onPhaseChanged(connection); });
    connect(connection, &HttpConnection::closed, this, [this, connection] {
        m_roster.remove(connection);
        m_beyondLimit.remove(connection);
        connection->deleteLater();
        keepSpare();
    });
    m_roster.add(connection, platform::isOnThisMachine(peer));
    return connection;
}

void HttpListener::onPhaseChanged(HttpConnection *connection)
{
    m_roster.refile(connection);
    // Connections lingering after their last answer hold no place, but
    // each is a socket: past as many as there are places, the one
    // lingering longest goes at once.
    if (m_roster.closing() > m_limits.maxConnections)
        m_roster.oldestClosing()->drop();
}

} // namespace kelto::alpaca
