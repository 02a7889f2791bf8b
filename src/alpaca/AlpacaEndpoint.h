// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/ConnectionLimits.h"
#include "alpaca/Dispatcher.h"

#include <QObject>
#include <QString>

#include <memory>

namespace kelto::alpaca {

struct AlpacaSettings;
class AlpacaServer;
class DiscoveryResponder;

// The network side of the interface: the HTTP server, its dispatcher and
// the discovery responder, all on the interface's own thread.
class AlpacaEndpoint : public QObject {
    Q_OBJECT
public:
    AlpacaEndpoint(DriverAccess &driver, Dispatcher::Identity identity);
    ~AlpacaEndpoint() override;

    // Listens as the settings say and writes the address bound to the log.
    // An empty text when the HTTP port was bound, else why not; a discovery
    // port that cannot be bound only costs discovery.
    QString start(const AlpacaSettings &settings, const ConnectionLimits &limits);

    quint16 port() const;
    quint16 discoveryPort() const;
    int openConnections() const;

private:
    Dispatcher m_dispatcher;
    AlpacaServer *m_server = nullptr;
    DiscoveryResponder *m_discovery = nullptr;
};

} // namespace kelto::alpaca
