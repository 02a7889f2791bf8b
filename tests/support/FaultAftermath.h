// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/DriverFixture.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kelto {
class ClientHost;
class Focuser;
} // namespace kelto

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

// A client connected to the link as a connect leaves it (port open, the
// motor settings sent), one good position read stored, an absolute focuser.
Focuser &connectedClient(DriverFixture &f, ClientHost &host);

// What every failure that lost the link leaves behind: the operator told
// exactly `messages`, the port closed, the cycle stopped with nothing queued
// or moving, the connect box unticked and enabled, the client disconnected
// (Connected False, IsMoving and Move refused as not connected), the hand
// box up.
void checkLinkLost(DriverFixture &f, Focuser &client, const QStringList &messages);

// The faults cleared, the link comes back as a user brings it back: by the
// operator's click on the connect box or by the client's Connected = True.
// No message, the box taken, the cycle ticking, the device's own position
// stored and, for the client, read.
enum class Reconnect { Click, Client };
void reconnect(DriverFixture &f, Focuser &client, Reconnect how);

} // namespace kelto::test
