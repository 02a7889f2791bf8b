#pragma once

#include "indi/FocuserDevice.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace kelto {
struct DriverState;
class ClientHost;
} // namespace kelto

namespace kelto::indi {

struct IndiSettings;
class IndiServer;
class MessageRelay;
class ClientObjects;

// The INDI interface as a whole: one focuser device, its server, and the
// short timer that keeps every client up to date with what the driver does
// (moves by any client or the operator, the link, the temperature).
class IndiService : public QObject, private DeviceHost {
    Q_OBJECT
public:
    static constexpr int PublishIntervalMs = 200;

    IndiService(DriverState &state, ClientHost &host, QObject *parent = nullptr);
    ~IndiService() override;

    // Listens as the settings say and writes the address bound to the log.
    // False when switched off in the settings, or when the port cannot be
    // bound (the reason is logged): the driver goes on without it.
    bool start(const IndiSettings &settings);

    quint16 port() const;
    int openConnections() const;

private:
    DeviceSnapshot snapshot() override;
    void broadcast(const QByteArray &bytes) override;
    QString timestamp() override;

    DriverState &m_state;
    std::unique_ptr<ClientObjects> m_objects;
    std::unique_ptr<FocuserDevice> m_device;
    std::unique_ptr<IndiServer> m_server;
    std::unique_ptr<MessageRelay> m_relay;
    QTimer m_publishTimer;
};

} // namespace kelto::indi
