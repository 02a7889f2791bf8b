#include "indi/IndiService.h"

#include "ascom/ClientHost.h"
#include "ascom/Focuser.h"
#include "indi/IndiLog.h"
#include "indi/IndiServer.h"
#include "indi/IndiSettings.h"
#include "indi/MessageRelay.h"
#include "indi/Session.h"

#include <QDateTime>

namespace kelto::indi {

namespace {

class HostObjects : public ClientObjects {
public:
    explicit HostObjects(ClientHost &host) : m_host(host) {}
    Focuser *create() override { return m_host.create(); }
    void release(Focuser *focuser) override { m_host.release(focuser); }

private:
    ClientHost &m_host;
};

// The names are constants of the driver object; a throw-away one keeps
// the client objects and their count out of it.
DeviceInfo infoOf(DriverState &state)
{
    Focuser f(state);
    DeviceInfo info;
    info.name = f.Name();
    info.driverName = f.Description();
    info.driverExec = QStringLiteral("kelto-focuser");
    info.driverVersion = f.DriverVersion();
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

IndiService::IndiService(DriverState &state, ClientHost &host, QObject *parent)
    : QObject(parent), m_state(state), m_objects(std::make_unique<HostObjects>(host)),
      m_device(std::make_unique<FocuserDevice>(infoOf(state), static_cast<DeviceHost &>(*this)))
{
    m_publishTimer.setInterval(PublishIntervalMs);
    // With nobody to tell, the next client's getProperties catches up.
    connect(&m_publishTimer, &QTimer::timeout, this, [this] {
        if (openConnections() > 0)
            m_device->publish();
    });
}

// The server goes first: no client may reach the device once it is being
// torn down.
IndiService::~IndiService()
{
    m_publishTimer.stop();
    m_server.reset();
    m_relay.reset();
}

bool IndiService::start(const IndiSettings &settings)
{
    if (!settings.enabled) {
        qCInfo(lcIndi).noquote() << QStringLiteral("INDI interface switched off in the settings");
        return false;
    }
    auto server = std::make_unique<IndiServer>(*m_device, *m_objects);
    if (server->start(settings.bindAddress, settings.port) == 0) {
        qCCritical(lcIndi).noquote() << QStringLiteral("INDI interface could not listen on %1 port %2: %3")
                                            .arg(settings.bindAddress.toString())
                                            .arg(settings.port)
                                            .arg(server->errorString());
        return false;
    }
    m_server = std::move(server);
    if (!m_relay)
        m_relay =
            std::make_unique<MessageRelay>(m_state, [this](const QString &text) { m_device->operatorMessage(text); });
    m_publishTimer.start();
    qCInfo(lcIndi).noquote()
        << QStringLiteral("INDI interface listening on %1").arg(listenText(m_server->address(), m_server->port()));
    return true;
}

quint16 IndiService::port() const
{
    return m_server ? m_server->port() : 0;
}

int IndiService::openConnections() const
{
    return m_server ? m_server->openConnections() : 0;
}

DeviceSnapshot IndiService::snapshot()
{
    return snapshotOf(m_state);
}

void IndiService::broadcast(const QByteArray &bytes)
{
    if (m_server)
        m_server->broadcast(bytes);
}

QString IndiService::timestamp()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

} // namespace kelto::indi
