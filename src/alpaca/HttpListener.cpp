// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/HttpListener.h"

#include "alpaca/HttpConnection.h"
#include "core/LogThrottle.h"
#include "platform/PeerAddress.h"

#include <algorithm>
#include <tuple>

namespace kelto::alpaca {

namespace {

using Phase = HttpConnection::Phase;

bool holdsSlot(const HttpConnection &c)
{
    return c.phase() != Phase::Closing && c.phase() != Phase::Closed;
}

} // namespace

HttpListener::HttpListener(const ConnectionLimits &limits, RequestHandler &handler, LogThrottle &log,
                           QObject *parent)
    : QTcpServer(parent), m_limits(limits), m_handler(handler), m_log(log)
{
}

HttpListener::~HttpListener() = default;

int HttpListener::openConnections() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(),
                             [](const HttpConnection *c) { return holdsSlot(*c); }));
}

void HttpListener::incomingConnection(qintptr descriptor)
{
    const QHostAddress peer = platform::peerAddressOf(int(descriptor));
    auto *connection = new HttpConnection(int(descriptor), peer, m_limits, m_handler, this);
    connect(connection, &HttpConnection::closed, this, [this, connection] {
        m_connections.erase(std::find(m_connections.begin(), m_connections.end(), connection));
        connection->deleteLater();
    });
    m_connections.push_back(connection);

    const auto others = [connection](const HttpConnection &c) { return &c != connection; };
    if (!platform::isOnThisMachine(peer)) {
        const auto samePeer = [&](const HttpConnection &c) { return others(c) && c.peer() == peer; };
        if (!makeRoom(connection, samePeer, m_limits.maxPerRemotePeer,
                      QStringLiteral("Too many connections from this address")))
            return;
    }
    makeRoom(connection, others, m_limits.maxConnections, QStringLiteral("Too many connections"));
}

HttpConnection *HttpListener::roomFor(const std::function<bool(const HttpConnection &)> &counts) const
{
    // A kept-alive connection waiting for its next request goes first, the
    // one waiting longest; then one that has sent nothing since it was
    // opened, or is stuck sending its request or taking its answer.  One
    // being answered is never cut off, nor one within its grace.
    const auto now = HttpConnection::Clock::now();
    HttpConnection *chosen = nullptr;
    const auto rank = [](const HttpConnection &c) {
        return std::make_tuple(c.phase() == Phase::Idle && c.answeredAny() ? 0 : 1, c.phaseStart());
    };
    for (HttpConnection *c : m_connections) {
        if (!counts(*c))
            continue;
        if (c->phase() != Phase::Idle && c->phase() != Phase::Receiving && c->phase() != Phase::Sending)
            continue;
        if (now - c->phaseStart() < m_limits.roomGrace)
            continue;
        // Its request is there, not yet read: it is not waiting.
        if (c->phase() == Phase::Idle && c->hasUnreadInput())
            continue;
        if (!chosen || rank(*c) < rank(*chosen))
            chosen = c;
    }
    return chosen;
}

bool HttpListener::makeRoom(HttpConnection *connection, const std::function<bool(const HttpConnection &)> &counts,
                            int limit, const QString &refusal)
{
    const auto held = std::count_if(m_connections.begin(), m_connections.end(),
                                    [&](const HttpConnection *c) { return counts(*c) && holdsSlot(*c); });
    if (held < limit)
        return true;
    if (HttpConnection *victim = roomFor(counts)) {
        victim->drop();
        return true;
    }
    m_log.warn(QStringLiteral("busy"),
               QStringLiteral("Alpaca interface refused a connection from %1: %2, none of them idle long enough to "
                              "be closed")
                   .arg(connection->peer().toString(), refusal.toLower()));
    connection->refuse(503, refusal);
    return false;
}

} // namespace kelto::alpaca
