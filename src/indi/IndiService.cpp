// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/IndiService.h"

#include "ascom/FocuserReads.h"
#include "indi/IndiEndpoint.h"
#include "indi/IndiLog.h"
#include "indi/IndiSettings.h"
#include "platform/ServerThread.h"

namespace kelto::indi {

namespace {

DeviceInfo deviceInfo()
{
    DeviceInfo info;
    info.name = FocuserReads::Name();
    info.driverName = FocuserReads::Description();
    info.driverExec = QStringLiteral("kelto-focuser");
    info.driverVersion = FocuserReads::DriverVersion();
    return info;
}

QString listenText(const QHostAddress &address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

} // namespace

IndiService::IndiService(ClientGateway &gateway, QObject *parent)
    : QObject(parent), m_gateway(gateway), m_thread(std::make_unique<ServerThread>(QStringLiteral("INDI interface")))
{
}

// The network side goes first, while nothing runs on the driver's thread
// that could hand it an outcome; outcomes that come later are dropped.
IndiService::~IndiService()
{
    m_thread->call([this] { delete m_endpoint; });
    m_endpoint = nullptr;
    m_thread.reset();
}

bool IndiService::start(const IndiSettings &settings)
{
    if (!settings.enabled) {
        qCInfo(lcIndi).noquote() << QStringLiteral("INDI interface switched off in the settings");
        return false;
    }
    if (!m_endpoint)
        m_endpoint = m_thread->call([this] { return new IndiEndpoint(deviceInfo(), *m_thread, m_gateway); });
    IndiEndpoint *endpoint = m_endpoint;
    QString error;
    m_port = m_thread->call([this, endpoint, &settings, &error] {
        return endpoint->start(settings.bindAddress, settings.port, m_limits, error);
    });
    if (m_port == 0) {
        qCCritical(lcIndi).noquote() << QStringLiteral("INDI interface could not listen on %1 port %2: %3")
                                            .arg(settings.bindAddress.toString())
                                            .arg(settings.port)
                                            .arg(error);
        return false;
    }
    const QHostAddress address = m_thread->call([endpoint] { return endpoint->address(); });
    qCInfo(lcIndi).noquote() << QStringLiteral("INDI interface listening on %1").arg(listenText(address, m_port));
    return true;
}

void IndiService::operatorMessage(const QString &text)
{
    // The endpoint goes only with this object, after the thread's last
    // work has run.
    if (IndiEndpoint *endpoint = m_port != 0 ? m_endpoint : nullptr)
        m_thread->post([endpoint, text] { endpoint->operatorMessage(text); });
}

int IndiService::openConnections() const
{
    IndiEndpoint *endpoint = m_endpoint;
    return endpoint ? m_thread->call([endpoint] { return endpoint->openConnections(); }) : 0;
}

} // namespace kelto::indi
