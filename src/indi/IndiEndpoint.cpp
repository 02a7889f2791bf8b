// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/IndiEndpoint.h"

#include "ascom/ClientGateway.h"
#include "indi/IndiServer.h"
#include "indi/PropertyXml.h"
#include "indi/StdioServer.h"
#include "platform/ServerThread.h"

#include <QTimer>

namespace kelto::indi {

namespace {

// The driver's refusal as a client reads it; none when the operation went
// through.
std::optional<QString> refusalOf(const CallEnd &end)
{
    // An end that carries several of these yields one text: the error first, then the fault, then
    // the missing place.
    if (end.error)
        return end.error->description();
    if (!end.fault.isEmpty())
        return QStringLiteral("Internal error: %1").arg(end.fault);
    if (end.noPlace)
        return QStringLiteral("Too many clients of the driver: no place for this one");
    return std::nullopt;
}

} // namespace

// The device gets this object as its host and calls back into the private overrides below. With
// `this` as the context of the connection, Qt runs the lambda on the endpoint's thread, wherever
// the gateway signals from, and drops it once the endpoint is gone.
IndiEndpoint::IndiEndpoint(DeviceInfo info, ServerThread &thread, ClientGateway &gateway, SerialDeviceList devices)
    : m_thread(thread), m_gateway(gateway), m_devices(std::move(devices)),
      m_device(std::move(info), static_cast<DeviceHost &>(*this))
{
    // With nobody to tell, the next client's getProperties catches up.
    connect(&m_gateway, &ClientGateway::changed, this, [this] {
        if (openConnections() > 0)
            m_device.publish();
    });
}

// The servers go first: no client may reach the device once it is being
// torn down.
IndiEndpoint::~IndiEndpoint()
{
    // reset() clears the pointer before it deletes the server, so a broadcast or a count of
    // connections set off by the teardown finds null and skips it.
    m_server.reset();
    m_stdio.reset();
}

quint16 IndiEndpoint::start(const QHostAddress &address, quint16 port, const IndiLimits &limits, bool remoteSetup,
                            QString &error)
{
    auto server = std::make_unique<IndiServer>(m_device, static_cast<ClientObjects &>(*this), limits);
    // Set before listening, since the server reads it as it accepts each client.
    server->setRemoteSetupAllowed(remoteSetup);
    if (server->start(address, port) == 0) {
        error = server->errorString();
        return 0;
    }
    // Kept only once it listens: after a failed start m_server is what it was before, and port()
    // does not report a server that never bound.
    m_server = std::move(server);
    return m_server->port();
}

bool IndiEndpoint::startStdio(QString &error)
{
    m_stdio = StdioServer::started(m_device, static_cast<ClientObjects &>(*this), error);
    if (!m_stdio)
        return false;
    // Signal to signal: the reason is passed on unchanged to whoever listens to the endpoint.
    connect(m_stdio.get(), &StdioServer::ended, this, &IndiEndpoint::stdioEnded);
    return true;
}

QHostAddress IndiEndpoint::address() const { return m_server ? m_server->address() : QHostAddress(); }

quint16 IndiEndpoint::port() const { return m_server ? m_server->port() : 0; }

int IndiEndpoint::openConnections() const
{
    // With three clients holding places on the socket and standard input and output open, this is
    // 4; a visitor served without a place is not counted.
    return (m_server ? m_server->openConnections() : 0) + (m_stdio && m_stdio->open() ? 1 : 0);
}

void IndiEndpoint::operatorMessage(const QString &text) { m_device.operatorMessage(text); }

DeviceSnapshot IndiEndpoint::snapshot() { return deviceView(m_gateway.snapshot()); }

void IndiEndpoint::run(quint64 client, Kind kind, std::function<void(Focuser &)> operation,
                       std::function<void(const std::optional<QString> &refusal)> done)
{
    // The kind and number together name the client to the gateway, and release() must use the same
    // pair. The outcome is posted to the endpoint's thread, so `done` may touch the device and
    // sessions there.
    m_gateway.run(
        {ClientKind::Indi, client},
        kind == Kind::Connect ? ClientGateway::CallKind::Connect
        : kind == Kind::Halt  ? ClientGateway::CallKind::Halt
                              : ClientGateway::CallKind::Other,
        [operation = std::move(operation)](ClientCall &c) { operation(c.focuser); },
        [done = std::move(done)](const CallEnd &end) { done(refusalOf(end)); }, m_thread.poster());
}

void IndiEndpoint::broadcast(const QByteArray &bytes)
{
    if (m_server)
        m_server->broadcast(bytes);
    if (m_stdio)
        m_stdio->broadcast(bytes);
}

QString IndiEndpoint::timestamp() { return xml::timestampNow(); }

void IndiEndpoint::release(quint64 client) { m_gateway.release({ClientKind::Indi, client}); }

QStringList IndiEndpoint::presentDevices() { return m_devices.present(); }

// With `this` as context the work runs on the endpoint's thread, and is dropped if the endpoint is
// destroyed first.
void IndiEndpoint::after(int ms, std::function<void()> work) { QTimer::singleShot(ms, this, std::move(work)); }

} // namespace kelto::indi
