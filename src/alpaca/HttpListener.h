// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/ConnectionLimits.h"

#include <QTcpServer>

#include <functional>
#include <vector>

class QHostAddress;

namespace kelto {
class LogThrottle;
}

namespace kelto::alpaca {

class HttpConnection;
class RequestHandler;

// The listening socket of the HTTP server and the connections it took,
// kept within ConnectionLimits: when every slot is taken, or a peer that is
// not on this machine holds its share, the kept-alive connection that has
// waited longest for its next request is closed to make room (failing that,
// the one silent, or slow to send its request or take its answer, for the
// longest), so a new request, a Halt above all, gets through.  Only when
// none may be closed (all being answered or within their grace) is the
// newcomer refused with 503.
class HttpListener : public QTcpServer {
    Q_OBJECT
public:
    HttpListener(const ConnectionLimits &limits, RequestHandler &handler, LogThrottle &log,
                 QObject *parent = nullptr);
    ~HttpListener() override;

    // Connections held open by clients (ones being let go not counted).
    int openConnections() const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    // The connection to close to make room among those `counts` picks, or
    // none when all of them are being answered.
    HttpConnection *roomFor(const std::function<bool(const HttpConnection &)> &counts) const;
    // False when there is no room: `connection` has been refused.
    bool makeRoom(HttpConnection *connection, const std::function<bool(const HttpConnection &)> &counts, int limit,
                  const QString &refusal);

    ConnectionLimits m_limits;
    RequestHandler &m_handler;
    LogThrottle &m_log;
    std::vector<HttpConnection *> m_connections;
};

} // namespace kelto::alpaca
