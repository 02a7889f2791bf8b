// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <optional>

namespace kelto {

struct DriverState;

// The motor's motion as the driver knows it, whoever started it.  Every
// change of it goes through here; IsMoving, the INDI position states and
// the hand box's Setup button follow it.

// A move the driver follows to its end itself (a client's move, a go-to, a
// compensation pass) begins and ends.
void driverMoveStarted(DriverState &s);
void driverMoveEnded(DriverState &s);

// A move command went out (":F...", ":Gn"): the motor counts as running
// from now until the device reports idle.  `direction` is true towards
// larger positions; `target` is where the motion ends, when known.
void motionSent(DriverState &s, bool direction, std::optional<qint32> target);

// The device answered "S" with idle: whatever was running has stopped.
void motorReportedIdle(DriverState &s);

// The device reported `position`: the driver's position follows it.
void positionRead(DriverState &s, qint32 position);
// The device's counter was set to `position` (":CP"): later readings start
// from it.
void counterSet(DriverState &s, qint32 position);
// A reading taken while nothing is known to move, compared with the one
// before it: a change is the device moving by itself (its own temperature
// compensation), in the direction it went.  True when motion was seen.
bool watchForOwnMotion(DriverState &s, std::optional<qint32> before, qint32 now);

// The link is gone or new: no motion and no reading are known of it.
void forgetMotion(DriverState &s);

// The motor runs, for any reason the driver knows of.
bool motorRunning(const DriverState &s);
// The motor runs because of the driver (a move it follows, or a command it
// sent that has not yet ended), not only by the device's own doing.
bool driverMotionRunning(const DriverState &s);

// The hand box's controls that must wait for the motor follow its state
// (after a change of the queue, too).
void showMotorState(DriverState &s);

} // namespace kelto
