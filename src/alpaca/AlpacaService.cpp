// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/AlpacaService.h"

#include "alpaca/AlpacaEndpoint.h"
#include "alpaca/AlpacaLog.h"
#include "alpaca/AlpacaSettings.h"
#include "alpaca/ErrorMapping.h"
#include "ascom/ClientGateway.h"
#include "core/PollTimer.h"
#include "platform/PeerAddress.h"
#include "platform/ServerThread.h"

#include <QTimer>

namespace kelto::alpaca {

namespace {

// The answer a member call gets: what the member returned, or why it was
// not made or failed.  `share`: the connected ClientIDs a network peer may hold.
Outcome outcomeOf(const CallEnd &end, const Outcome &returned, int share)
{
    if (end.noPlace)
        return failure(codes::TooManyClients,
                       QStringLiteral("Too many clients: %1 ClientIDs are connected or in a call already")
                           .arg(ClientRegistry::DefaultMaxClients));
    if (end.beyondShare)
        return failure(
            codes::TooManyClients,
            QStringLiteral("Too many clients: %1 ClientIDs from this address are connected already").arg(share));
    if (end.error)
        return failure(*end.error);
    if (!end.fault.isEmpty())
        return failure(codes::DriverFailure, end.fault);
    return returned;
}

// A setup that could not be made at all, as the page is told.
SetupAnswer notMade(const CallEnd &end)
{
    const QString why = end.noPlace ? QStringLiteral("Too many clients: %1 ClientIDs are connected or in a call "
                                                     "already")
                                          .arg(ClientRegistry::DefaultMaxClients)
                        : end.error ? end.error->description()
                                    : end.fault;
    return {end.noPlace ? 503 : 500, {{QStringLiteral("saved"), false}, {QStringLiteral("error"), why}}};
}

} // namespace

AlpacaService::AlpacaService(ClientGateway &gateway, Profile &profile, QString settingsFile, QObject *parent)
    : QObject(parent), m_gateway(gateway), m_profile(profile), m_settingsFile(std::move(settingsFile)),
      m_pageSetup(profile), m_thread(std::make_unique<ServerThread>(QStringLiteral("Alpaca interface")))
{
    m_gateway.setShare(ClientKind::Alpaca, m_limits.maxPerRemotePeer);
}

// The network side goes first, while nothing runs on the driver's thread
// that could hand it an outcome; outcomes that come later are dropped.
AlpacaService::~AlpacaService()
{
    // Deleted on the thread that created it, because its sockets belong to that thread.
    m_thread->call([this] { delete m_endpoint; });
    m_endpoint = nullptr;
    m_thread.reset();
}

bool AlpacaService::start(const AlpacaSettings &settings)
{
    QStringList warnings;
    m_uniqueId = alpacaUniqueId(m_profile, warnings);
    for (const QString &w : warnings)
        qCWarning(lcAlpaca).noquote() << w;

    if (!m_endpoint) {
        const Dispatcher::Identity identity{m_uniqueId, m_settingsFile, QString()};
        m_endpoint = m_thread->call([this, identity] { return new AlpacaEndpoint(*this, identity); });
    }
    m_error = m_thread->call([this, &settings] { return m_endpoint->start(settings, m_limits); });
    m_port = m_thread->call([this] { return m_endpoint->port(); });
    m_discoveryPort = m_thread->call([this] { return m_endpoint->discoveryPort(); });
    return m_error.isEmpty();
}

void AlpacaService::setConnectionLimits(const ConnectionLimits &limits)
{
    m_limits = limits;
    // A network peer's share of the clients is its share of the connections.
    m_gateway.setShare(ClientKind::Alpaca, limits.maxPerRemotePeer);
}

int AlpacaService::openConnections() const
{
    AlpacaEndpoint *endpoint = m_endpoint;
    return endpoint ? m_thread->call([endpoint] { return endpoint->openConnections(); }) : 0;
}

StateSnapshot AlpacaService::state() { return m_gateway.snapshot(); }

void AlpacaService::log(traffic::Notes notes) { m_gateway.log(std::move(notes)); }

void AlpacaService::call(const Member &member, quint32 client, const Arguments &args,
                         std::function<void(const CallOutcome &)> done)
{
    // Written on the driver's thread, read on this one once the answer has
    // come back.
    auto returned = std::make_shared<Outcome>();
    m_gateway.run(
        {ClientKind::Alpaca, client},
        isConnect(member, args) ? ClientGateway::CallKind::Connect
        : isHalt(member)        ? ClientGateway::CallKind::Halt
                                : ClientGateway::CallKind::Other,
        [&member, args, returned](ClientCall &c) {
            MemberCall call{c.focuser, args};
            *returned = member.call(call);
            // Connected = false lets go of the client's object.
            c.letGo = call.clientDisconnected && returned->errorNumber == 0;
        },
        [returned, share = m_limits.maxPerRemotePeer, done = std::move(done)](const CallEnd &end) {
            done({outcomeOf(end, *returned, share), end.clientEpoch});
        },
        m_thread->poster(), platform::isOnThisMachine(args.peer) ? QHostAddress() : args.peer);
}

void AlpacaService::setup(const SetupCall &call, std::function<void(const SetupAnswer &)> done)
{
    // Made on the driver's thread, read on this one once the answer has
    // come back; none while the setup waits for the device.
    auto made = std::make_shared<std::optional<SetupAnswer>>();
    m_gateway.run(
        {ClientKind::Alpaca, call.client}, ClientGateway::CallKind::Other,
        [this, call, made](ClientCall &c) {
            if (!m_pageSetup.mustWait(call, c.focuser))
                *made = m_pageSetup.answer(call, c.focuser);
        },
        [this, call, made, done = std::move(done)](const CallEnd &end) {
            if (!end.succeeded())
                done(notMade(end));
            else if (*made)
                done(**made);
            else
                // Asked again once the work under way may have ended, from
                // this thread's event loop; dropped when the interface stops.
                QTimer::singleShot(PollIntervalMs, m_endpoint, [this, call, done] { setup(call, done); });
        },
        m_thread->poster());
}

} // namespace kelto::alpaca
