// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/IndiService.h"

#include "ascom/FocuserReads.h"
#include "indi/IndiEndpoint.h"
#include "indi/IndiLog.h"
#include "indi/IndiSettings.h"
#include "platform/ServerThread.h"

namespace kelto::indi {

namespace {

// Runs the INDI interface on behalf of the driver's thread. Both start functions share one
// endpoint, made on first use on the interface's own thread, and all later work on it is handed to
// that thread: call() where a result is needed, post() for operator messages. A start that
// succeeds sets m_serving, which lets operator messages through. The identity and the serial
// devices are read when the endpoint is made, so they must be set before the first start.
QString listenText(const QHostAddress &address, quint16 port)
{
    // An IPv6 address has colons of its own, so brackets set it apart from the port: ::1 with 7625
    // gives "[::1]:7625".
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

} // namespace

DeviceInfo deviceInfo(const QString &name, const QString &driverExec)
{
    DeviceInfo info;
    info.name = name.isEmpty() ? FocuserReads::Name() : name;
    info.driverName = FocuserReads::Description();
    info.driverExec = driverExec.isEmpty() ? QStringLiteral("kelto-focuser") : driverExec;
    info.driverVersion = FocuserReads::DriverVersion();
    return info;
}

IndiService::IndiService(ClientGateway &gateway, QObject *parent)
    : QObject(parent), m_gateway(gateway), m_thread(std::make_unique<ServerThread>(QStringLiteral("INDI interface")))
{
}

// The network side goes first, while nothing runs on the driver's thread
// that could hand it an outcome; outcomes that come later are dropped.
IndiService::~IndiService()
{
    // Deleted on the thread it was created on and lives on. If nothing was ever started the
    // pointer is null and the delete does nothing.
    m_thread->call([this] { delete m_endpoint; });
    m_endpoint = nullptr;
    m_thread.reset();
}

void IndiService::setIdentity(const QString &deviceName, const QString &driverExec)
{
    m_deviceName = deviceName;
    m_driverExec = driverExec;
}

IndiEndpoint *IndiService::endpoint()
{
    if (!m_endpoint) {
        const DeviceInfo info = deviceInfo(m_deviceName, m_driverExec);
        m_endpoint = m_thread->call([this, info] { return new IndiEndpoint(info, *m_thread, m_gateway, m_devices); });
        // Queued: the endpoint lives on the interface's thread.
        connect(m_endpoint, &IndiEndpoint::stdioEnded, this, &IndiService::inputEnded);
    }
    return m_endpoint;
}

bool IndiService::start(const IndiSettings &settings)
{
    // Cleared before the switch is tested, so that false with an empty error means switched off
    // and not an earlier failure.
    m_error.clear();
    if (!settings.enabled) {
        qCInfo(lcIndi).noquote() << QStringLiteral("INDI interface switched off in the settings");
        return false;
    }
    IndiEndpoint *endpoint = this->endpoint();
    QString error;
    // Capturing settings and error by reference works because call() returns the port, and so only
    // after the lambda has run.
    m_port = m_thread->call([this, endpoint, &settings, &error] {
        return endpoint->start(settings.bindAddress, settings.port, m_limits, m_remoteSetup, error);
    });
    // The endpoint is kept after a failure, and a later start uses it again.
    if (m_port == 0) {
        m_error = QStringLiteral("INDI interface could not listen on %1 port %2: %3")
                      .arg(settings.bindAddress.toString())
                      .arg(settings.port)
                      .arg(error);
        qCCritical(lcIndi).noquote() << m_error;
        return false;
    }
    m_serving = true;
    // Asked of the endpoint, so that the log shows the address in use. With port 0 in the
    // settings, m_port likewise holds the port picked.
    const QHostAddress address = m_thread->call([endpoint] { return endpoint->address(); });
    m_listening = listenText(address, m_port);
    qCInfo(lcIndi).noquote() << QStringLiteral("INDI interface listening on %1").arg(m_listening);
    return true;
}

bool IndiService::startStdio()
{
    m_error.clear();
    IndiEndpoint *endpoint = this->endpoint();
    QString error;
    if (!m_thread->call([endpoint, &error] { return endpoint->startStdio(error); })) {
        m_error = QStringLiteral("INDI on standard input and output could not start: %1").arg(error);
        qCCritical(lcIndi).noquote() << m_error;
        return false;
    }
    m_serving = true;
    qCInfo(lcIndi).noquote() << QStringLiteral("INDI served on standard input and output");
    return true;
}

void IndiService::operatorMessage(const QString &text)
{
    // The endpoint goes only with this object, after the thread's last
    // work has run.
    if (IndiEndpoint *endpoint = m_serving ? m_endpoint : nullptr)
        m_thread->post([endpoint, text] { endpoint->operatorMessage(text); });
}

int IndiService::openConnections() const
{
    IndiEndpoint *endpoint = m_endpoint;
    return endpoint ? m_thread->call([endpoint] { return endpoint->openConnections(); }) : 0;
}

} // namespace kelto::indi
