// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "indi/FocuserProperties.h"
#include "indi/IndiLimits.h"
#include "platform/SerialDeviceList.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>

namespace kelto {
class ClientGateway;
class ServerThread;
} // namespace kelto

namespace kelto::indi {

struct IndiSettings;
class IndiEndpoint;

// DRIVER_INFO of this driver, for the device `name` ("" for the driver's
// own, "ZEPRA KELTO") run as `driverExec` ("" for kelto-focuser).
DeviceInfo deviceInfo(const QString &name, const QString &driverExec);

// The INDI interface as a whole: one focuser device and its servers (TCP,
// and the INDI server that started the driver on standard input and
// output) on a thread of their own, kept up to date with what the driver
// does (moves by any client or the operator, the link, the temperature)
// through the gateway's snapshot; requests act through the gateway.  This
// object lives on the driver's thread.
class IndiService : public QObject {
    Q_OBJECT
public:
    explicit IndiService(ClientGateway &gateway, QObject *parent = nullptr);
    ~IndiService() override;

    // The device's name ("ZEPRA KELTO" unless set) and the program named in
    // DRIVER_INFO, from the first start on.
    void setIdentity(const QString &deviceName, const QString &driverExec);

    // Listens as the settings say and writes the address bound to the log.
    // False when switched off in the settings (errorString() empty), or
    // when the port cannot be bound (errorString() names the address and
    // why, which is logged).
    bool start(const IndiSettings &settings);
    QString errorString() const { return m_error; }
    // The address bound, as clients reach it: "127.0.0.1:7625"; empty
    // while the interface does not listen.
    QString listenAddress() const { return m_listening; }

    // Serves the INDI server that started the driver on standard input and
    // output; false with errorString() when they cannot be used.  When the
    // server lets go of the driver, inputEnded() is emitted.
    bool startStdio();

    // Where the serial devices offered to clients are looked up (/dev);
    // before the first start.
    void setSerialDevices(SerialDeviceList devices) { m_devices = std::move(devices); }

    // Clients on other computers may change the setup too (--allow-remote-
    // setup, AllowRemoteSetup), from the next start on.
    void setRemoteSetupAllowed(bool allowed) { m_remoteSetup = allowed; }

    // The limits clients are held to from the next start on.
    void setConnectionLimits(const IndiLimits &limits) { m_limits = limits; }

    quint16 port() const { return m_port; }
    int openConnections() const;

    // A message the driver showed the operator, for every client; nothing
    // while the interface does not run.
    void operatorMessage(const QString &text);

signals:
    // The INDI server on standard input and output has let the driver go
    // (or can no longer be reached); emitted on the driver's thread.
    void inputEnded(const QString &why);

private:
    IndiEndpoint *endpoint();

    ClientGateway &m_gateway;
    IndiLimits m_limits;
    SerialDeviceList m_devices;
    std::unique_ptr<ServerThread> m_thread;
    IndiEndpoint *m_endpoint = nullptr;
    QString m_deviceName;
    QString m_driverExec;
    QString m_error;
    QString m_listening;
    quint16 m_port = 0;
    bool m_serving = false;
    bool m_remoteSetup = false;
};

} // namespace kelto::indi
