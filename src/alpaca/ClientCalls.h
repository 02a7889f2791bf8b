// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/ClientRegistry.h"
#include "alpaca/MemberTable.h"

#include <QtGlobal>

#include <functional>
#include <memory>

namespace kelto {
class ClientHost;
struct DriverState;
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
    ClientCalls(DriverState &state, ClientHost &host);

    // Everything the request carries has been checked already.  `answer`
    // gets the outcome at once, or, for a connect asked for while another
    // runs, once that one has ended: its failure, or this call made then.
    void call(const Member &member, quint32 client, const Arguments &args,
              std::function<void(const CallOutcome &)> answer);

    ClientRegistry &registry() { return m_clients; }

private:
    CallOutcome callNow(const Member &member, quint32 client, const Arguments &args);

    DriverState &m_state;
    ClientRegistry m_clients;
    // Calls parked for a connect are dropped once this object has gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>();
};

} // namespace kelto::alpaca
