// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace kelto {

struct DriverState;

// The queued client move and the halt request: set by the clients, the
// operator and the failure road, taken up by the poll cycle.  Every change
// of them goes through here.

// A client move for the next due tick: to `target` (a position in absolute
// mode, a step count in relative mode), or to the second model's stored
// position `storedSlot` when that is 0 to 4.  A halt asked for before it
// belongs to what moved before and is dropped.  Wakes a sleeping cycle.
void queueMove(DriverState &s, qint32 target, int storedSlot = -1);

// Nothing queued any more.
void cancelQueuedMove(DriverState &s);

// The operator's Halt button and a client's Halt: nothing queued is started
// any more, and the motion under way (a client move, a compensation move,
// or the motor still running after one) is stopped where the cycle next
// looks at it.  A halt while nothing moves moves nothing.
void requestHalt(DriverState &s);

// Consumes the halt request: true when one was pending.
bool takeHaltRequest(DriverState &s);

// No halt pending (a new link starts without one).
void clearHaltRequest(DriverState &s);

// The driver's thread is inside work on the device whose pauses serve other
// events: a tick, a connect, a client's own device operation, an exchange.
// A window shown modally from inside it would hold that work until closed.
bool deviceWorkUnderWay(const DriverState &s);

} // namespace kelto
