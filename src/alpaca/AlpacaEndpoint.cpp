// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/AlpacaEndpoint.h"

#include "alpaca/AlpacaLog.h"
#include "alpaca/AlpacaServer.h"
#include "alpaca/AlpacaSettings.h"
#include "alpaca/DiscoveryResponder.h"
#include "alpaca/DiscoveryScope.h"

#include <QUrl>

namespace kelto::alpaca {

namespace {

QString httpUrl(const QHostAddress &address, quint16 port)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(address.toString());
    url.setPort(port);
    url.setPath(QStringLiteral("/"));
    return url.toString();
}

} // namespace

AlpacaEndpoint::AlpacaEndpoint(DriverAccess &driver, Dispatcher::Identity identity)
    : m_dispatcher(driver, std::move(identity))
{
}

// The server goes first: no request may reach the dispatcher once it is
// being torn down.
AlpacaEndpoint::~AlpacaEndpoint()
{
    // Left to QObject's ownership of children, the server would be deleted in the base destructor,
    // after m_dispatcher is already gone.
    delete m_server;
    delete m_discovery;
}

QString AlpacaEndpoint::start(const AlpacaSettings &settings, const ConnectionLimits &limits)
{
    delete m_server;
    m_server = new AlpacaServer(m_dispatcher, settings.allowedHosts, limits, this);
    if (m_server->start(settings.bindAddress, settings.port) == 0) {
        const QString error = QStringLiteral("Alpaca interface could not listen on %1 port %2: %3")
                                  .arg(settings.bindAddress.toString())
                                  .arg(settings.port)
                                  .arg(m_server->errorString());
        qCCritical(lcAlpaca).noquote() << error;
        delete m_server;
        m_server = nullptr;
        return error;
    }
    const QString url = httpUrl(m_server->address(), m_server->port());
    m_dispatcher.setListenUrl(url);
    m_dispatcher.setRemoteSetupAllowed(settings.allowRemoteSetup);
    qCInfo(lcAlpaca).noquote() << QStringLiteral("Alpaca interface listening on %1").arg(url);

    delete m_discovery;
    m_discovery = nullptr;
    if (settings.discoveryPort == 0)
        return QString();
    const QHostAddress api = m_server->address();
    m_discovery = new DiscoveryResponder(this);
    const bool discovering = m_discovery->start(api, settings.discoveryPort, m_server->port());
    for (const QString &w : m_discovery->warnings())
        qCWarning(lcAlpaca).noquote() << w;
    if (!discovering) {
        qCWarning(lcAlpaca).noquote() << QStringLiteral("Alpaca discovery could not listen on UDP port %1: %2")
                                             .arg(settings.discoveryPort)
                                             .arg(m_discovery->errorString());
        delete m_discovery;
        m_discovery = nullptr;
        return QString();
    }
    QStringList versions;
    if (servesIPv4(api))
        versions << QStringLiteral("IPv4");
    if (servesIPv6(api))
        versions << QStringLiteral("IPv6");
    qCInfo(lcAlpaca).noquote() << QStringLiteral("Alpaca discovery answering on UDP port %1 (%2), to %3")
                                      .arg(m_discovery->port())
                                      .arg(versions.join(QStringLiteral(" and ")), DiscoveryScope(api, {}).askers());
    return QString();
}

quint16 AlpacaEndpoint::port() const { return m_server ? m_server->port() : 0; }

quint16 AlpacaEndpoint::discoveryPort() const { return m_discovery ? m_discovery->port() : 0; }

int AlpacaEndpoint::openConnections() const { return m_server ? m_server->openConnections() : 0; }

} // namespace kelto::alpaca
