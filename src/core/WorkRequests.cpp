// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/WorkRequests.h"

#include "core/DriverState.h"
#include "core/MotorMotion.h"
#include "core/Pause.h"
#include "core/PollTimer.h"

namespace kelto {

// Keeps the queued move and the halt request as fields of the driver state and wakes the poll
// cycle to look at them. The two exclude each other: queueing a move clears a pending halt, and
// requesting a halt cancels a queued move, so the later request wins.
void queueMove(DriverState &s, qint32 target, int storedSlot)
{
    s.g_bClientMoving = false;
    s.g_bPendingMove = true;
    s.g_lPendingTarget = target;
    s.pendingStoredSlot = storedSlot;
    showMotorState(s);
    wakePollCycle(s);
}

void cancelQueuedMove(DriverState &s)
{
    const bool was = s.g_bPendingMove;
    s.g_bPendingMove = false;
    s.pendingStoredSlot = -1;
    if (was)
        showMotorState(s);
}

void requestHalt(DriverState &s)
{
    cancelQueuedMove(s);
    // This flag is the pending halt, which takeHaltRequest() reads and clears.
    s.g_bClientMoving = true;
    wakePollCycle(s);
}

bool takeHaltRequest(DriverState &s)
{
    if (!s.g_bClientMoving)
        return false;
    s.g_bClientMoving = false;
    return true;
}

void clearHaltRequest(DriverState &s) { s.g_bClientMoving = false; }

bool deviceWorkUnderWay(const DriverState &s)
{
    return s.tickUnderWay || s.ticksHeld > 0 || s.connecting || DeviceExchangeScope::active();
}

} // namespace kelto
