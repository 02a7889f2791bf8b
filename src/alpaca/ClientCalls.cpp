#include "alpaca/ClientCalls.h"

#include "alpaca/ErrorMapping.h"
#include "ascom/Focuser.h"
#include "core/DriverError.h"

#include <exception>

namespace kelto::alpaca {

ClientCalls::ClientCalls(ClientHost &host) : m_clients(host) {}

CallOutcome ClientCalls::call(const Member &member, quint32 client, const Arguments &args)
{
    CallOutcome result;
    bool disconnect = false;
    {
        auto lease = m_clients.lease(client);
        if (!lease) {
            result.outcome = failure(codes::TooManyClients,
                                     QStringLiteral("Too many clients: %1 ClientIDs are connected or in a call already")
                                         .arg(ClientRegistry::DefaultMaxClients));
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
