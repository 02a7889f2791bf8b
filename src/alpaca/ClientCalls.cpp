// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/ClientCalls.h"

#include "alpaca/ErrorMapping.h"
#include "ascom/Focuser.h"
#include "core/ConnectWaiters.h"
#include "core/DriverError.h"

#include <exception>

namespace kelto::alpaca {

// Runs a network client's member call on the object leased for its ClientID and turns refusals and
// exceptions into an Outcome. A connect first waits until no other connect runs; any other call
// goes straight to callNow. There the lease comes first, then the share check for a new connect,
// then the member itself, and a disconnect last, once the lease has ended.
ClientCalls::ClientCalls(DriverState &state, ClientHost &host) : m_state(state), m_clients(host) {}

void ClientCalls::call(const Member &member, quint32 client, const Arguments &args,
                       std::function<void(const CallOutcome &)> answer)
{
    if (!isConnect(member, args)) {
        answer(callNow(member, client, args));
        return;
    }
    // `member` is captured by reference and has to outlive the wait; `args` and `client` are
    // copied.
    whenNoConnectRuns(m_state, [this, alive = std::weak_ptr<int>(m_alive), &member, client, args,
                                answer = std::move(answer)](const ConnectOutcome &ended) {
        if (alive.expired())
            return;
        // The failure of the connect waited for becomes this call's answer too, with epoch 0 and
        // no attempt of its own.
        if (ended)
            answer({failure(*ended), 0});
        else
            answer(callNow(member, client, args));
    });
}

CallOutcome ClientCalls::callNow(const Member &member, quint32 client, const Arguments &args)
{
    CallOutcome result;
    bool disconnect = false;
    {
        // The lease lives only in this block. Were it still held at the disconnect below, the
        // release would be put off to the lease's destructor, which can only log a failure, not
        // answer with it.
        auto lease = m_clients.lease(client, args.peer);
        if (!lease) {
            result.outcome = failure(codes::TooManyClients,
                                     QStringLiteral("Too many clients: %1 ClientIDs are connected or in a call already")
                                         .arg(ClientRegistry::DefaultMaxClients));
            return result;
        }
        // A client already connected is let through: connecting again takes no further place in
        // the share.
        if (isConnect(member, args) && !lease->focuser().isClientConnected() && !m_clients.withinShare(client)) {
            result.outcome = failure(codes::TooManyClients,
                                     QStringLiteral("Too many clients: %1 ClientIDs from this address are connected "
                                                    "already")
                                         .arg(m_clients.share().perRemotePeer()));
            return result;
        }
        MemberCall call{lease->focuser(), args};
        try {
            result.outcome = member.call(call);
        } catch (const DriverError &e) {
            result.outcome = failure(e);
        } catch (const std::exception &e) {
            result.outcome = failure(codes::DriverFailure, QString::fromLocal8Bit(e.what()));
        }
        result.clientEpoch = lease->focuser().isClientConnected() ? lease->focuser().connectedEpoch() : 0;
        disconnect = call.clientDisconnected && result.outcome.errorNumber == 0;
    }
    if (disconnect) {
        // Set before the release is tried, so the client counts as not connected even when that
        // fails.
        result.clientEpoch = 0;
        try {
            m_clients.disconnect(client);
        } catch (const DriverError &e) {
            result.outcome = failure(e);
        }
    }
    return result;
}

} // namespace kelto::alpaca
