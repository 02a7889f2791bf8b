// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/MemberTable.h"
#include "alpaca/SetupMembers.h"
#include "core/StateSnapshot.h"
#include "core/TrafficLog.h"

#include <functional>

namespace kelto {
class MessageLog;
class NightHistory;
} // namespace kelto

namespace kelto::alpaca {

// What a member call left behind.
struct CallOutcome {
    Outcome outcome;
    // The link epoch the client is connected in after the call, 0 when it is
    // not connected: what its reads are answered by from now on.
    int clientEpoch = 0;
};

// How the dispatcher, on the network interface's thread, reaches the
// driver's thread.
class DriverAccess {
public:
    virtual ~DriverAccess() = default;
    // The state as last published, at once.
    virtual StateSnapshot state() = 0;
    // Lines for the traffic log, written on the driver's thread in the order
    // given, among the calls.
    virtual void log(traffic::Notes notes) = 0;
    // The member called on the driver's thread for the client; `done` gets
    // the outcome back on this thread.
    virtual void call(const Member &member, quint32 client, const Arguments &args,
                      std::function<void(const CallOutcome &)> done) = 0;
    // The setup page's setup, read or changed on the driver's thread; `done`
    // gets the answer back on this thread.
    virtual void setup(const SetupCall &call, std::function<void(const SetupAnswer &)> done) = 0;
    // What the driver keeps for the setup page, read on this thread; null
    // when it keeps none.
    virtual const NightHistory *history() = 0;
    virtual const MessageLog *operatorMessages() = 0;
};

} // namespace kelto::alpaca
