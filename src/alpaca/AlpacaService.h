#pragma once

#include "alpaca/ConnectionLimits.h"

#include <QObject>
#include <QString>
#include <memory>

namespace kelto {
struct DriverState;
class ClientHost;
class Profile;
} // namespace kelto

namespace kelto::alpaca {

struct AlpacaSettings;
class AlpacaServer;
class ClientRegistry;
class DiscoveryResponder;
class Dispatcher;

// The network interface as a whole: the HTTP server, its client objects and
// the discovery responder, all on the driver's thread.
class AlpacaService : public QObject {
    Q_OBJECT
public:
    // settingsFile is shown on the setup page as where the settings live.
    AlpacaService(DriverState &state, ClientHost &host, Profile &profile, QString settingsFile,
                  QObject *parent = nullptr);
    ~AlpacaService() override;

    // Listens as the settings say and writes the address bound to the log.
    // False when the HTTP port cannot be bound (the reason is logged); a
    // discovery port that cannot be bound only costs discovery.
    bool start(const AlpacaSettings &settings);
    // Why the last start failed, naming the address and port.
    QString errorString() const { return m_error; }

    // The limits connections are held to from the next start on.
    void setConnectionLimits(const ConnectionLimits &limits) { m_limits = limits; }

    quint16 port() const;
    quint16 discoveryPort() const;
    int openConnections() const;
    QString uniqueId() const { return m_uniqueId; }
    ClientRegistry &clients() { return *m_clients; }

private:
    DriverState &m_state;
    Profile &m_profile;
    QString m_settingsFile;
    QString m_uniqueId;
    QString m_error;
    ConnectionLimits m_limits;
    std::unique_ptr<ClientRegistry> m_clients;
    std::unique_ptr<Dispatcher> m_dispatcher;
    AlpacaServer *m_server = nullptr;
    DiscoveryResponder *m_discovery = nullptr;
};

} // namespace kelto::alpaca
