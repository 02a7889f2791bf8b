#pragma once

#include "support/DriverFixture.h"

#include <QString>
#include <functional>

namespace kelto {
class Focuser;
}

// Faults switched on through the simulator's control channel, and the
// checks every fault test makes of what the driver is left with.
namespace kelto::test {

using Fault = std::function<void(DriverFixture &)>;

Fault silent();
Fault garbage();
Fault shortReplies();
Fault unplugged();
// One command's reply replaced ("RP", "abcdefg" / "silent").
Fault answer(const QString &command, const QString &reply);

// Runs the fault from inside the driver's pauses, delayMs from now.
void faultAfter(DriverFixture &f, int delayMs, const Fault &fault);

// Every fault off again; a vanished port comes back as a new terminal.
void clearFaults(DriverFixture &f);

// The driver after a failure still serves its client and the operator:
// the client's Connected, Position (expected `position`) and IsMoving
// answer (IsMoving False: a client waiting for a move must see it end), and
// the hand box's Halt button works.
void checkStillServing(DriverFixture &f, Focuser &client, qint32 position);

// The faults cleared, the operator connects again from the hand box: no
// message, the connect box taken, the poll timer ticking, and the device's
// position stored.
void reconnectFromHandBox(DriverFixture &f);

} // namespace kelto::test
