// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "indi/FocuserDevice.h"
#include "indi/IndiLimits.h"
#include "indi/Session.h"
#include "platform/SerialDeviceList.h"

#include <QHostAddress>
#include <QObject>

#include <memory>

namespace kelto {
class ClientGateway;
class ServerThread;
} // namespace kelto

namespace kelto::indi {

class IndiServer;
class StdioServer;

// The network side of the INDI interface, on the interface's own thread:
// the device and its server.  The device follows the gateway's snapshot
// (every client is told of a change as soon as it is published) and acts
// through the gateway, each connection as a client of its own; outcomes
// come back through `thread`, the thread this object lives on.
class IndiEndpoint : public QObject, private DeviceHost, private ClientObjects {
    Q_OBJECT
public:
    // `devices`: where the serial devices offered to clients are looked up.
    IndiEndpoint(DeviceInfo info, ServerThread &thread, ClientGateway &gateway, SerialDeviceList devices);
    ~IndiEndpoint() override;

    // Binds and listens; the port bound, or 0 with `error` set.  With
    // `remoteSetup`, clients on other computers may change the setup too.
    quint16 start(const QHostAddress &address, quint16 port, const IndiLimits &limits, bool remoteSetup,
                  QString &error);
    // Serves the INDI server that started the driver on standard input and
    // output; false with `error` set when they cannot be used.
    bool startStdio(QString &error);
    QHostAddress address() const;
    quint16 port() const;
    int openConnections() const;

    // A message the driver showed the operator.
    void operatorMessage(const QString &text);

signals:
    // The INDI server on standard input and output has let the driver go.
    void stdioEnded(const QString &why);

private:
    DeviceSnapshot snapshot() override;
    void run(quint64 client, Kind kind, std::function<void(Focuser &)> operation,
             std::function<void(const std::optional<QString> &refusal)> done) override;
    void broadcast(const QByteArray &bytes) override;
    QString timestamp() override;
    void release(quint64 client) override;
    QStringList presentDevices() override;
    void after(int ms, std::function<void()> work) override;

    ServerThread &m_thread;
    ClientGateway &m_gateway;
    SerialDeviceList m_devices;
    FocuserDevice m_device;
    std::unique_ptr<IndiServer> m_server;
    std::unique_ptr<StdioServer> m_stdio;
};

} // namespace kelto::indi
