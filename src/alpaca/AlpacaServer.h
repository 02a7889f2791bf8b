// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/ConnectionLimits.h"
#include "alpaca/HostCheck.h"
#include "alpaca/HttpConnection.h"
#include "core/LogThrottle.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

namespace kelto::alpaca {

class Dispatcher;
class HttpListener;

// The HTTP side of the network interface, on the interface's own thread.
// A request that names a host other than this machine (see HostCheck) is
// refused with 403; every other one goes to the dispatcher.
class AlpacaServer : public QObject, private RequestHandler {
    Q_OBJECT
public:
    // `allowedHosts`: names beyond this machine's own that requests may carry.
    AlpacaServer(Dispatcher &dispatcher, const QStringList &allowedHosts, const ConnectionLimits &limits,
                 QObject *parent = nullptr);
    ~AlpacaServer() override;

    // Binds and listens; the port bound (useful with 0), or 0 with
    // errorString() set.
    quint16 start(const QHostAddress &address, quint16 port);
    QHostAddress address() const;
    quint16 port() const;
    QString errorString() const { return m_error; }
    // Connections held open by clients (ones being let go not counted).
    int openConnections() const;

private:
    void answer(const RequestMessage &request, const QHostAddress &peer, ReplyTo reply) override;

    Dispatcher &m_dispatcher;
    HostCheck m_hosts;
    ConnectionLimits m_limits;
    LogThrottle m_log;
    HttpListener *m_listener = nullptr;
    QString m_error;
};

} // namespace kelto::alpaca
