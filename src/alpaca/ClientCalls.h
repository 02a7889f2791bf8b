#pragma once

#include "alpaca/ClientRegistry.h"
#include "alpaca/MemberTable.h"

#include <QtGlobal>

namespace kelto {
class ClientHost;
}

namespace kelto::alpaca {

// What a member call left behind.
struct CallOutcome {
    Outcome outcome;
    // The link epoch the client is connected in after the call, 0 when it is
    // not connected: what its reads are answered by from now on.
    int clientEpoch = 0;
};

// The network clients' calls that act on the driver, made on the driver's
// thread through each client's own driver object.
class ClientCalls {
public:
    explicit ClientCalls(ClientHost &host);

    // Everything the request carries has been checked already.
    CallOutcome call(const Member &member, quint32 client, const Arguments &args);

    ClientRegistry &registry() { return m_clients; }

private:
    ClientRegistry m_clients;
};

} // namespace kelto::alpaca
