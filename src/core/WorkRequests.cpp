// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/WorkRequests.h"

#include "core/DriverState.h"
#include "core/MotorMotion.h"
#include "core/Pause.h"
#include "core/PollTimer.h"

namespace kelto {

void queueMove(DriverState &s, qint32 target, int storedSlot)
{
    if (!s.g_bClientMoving.admitMove(s.callArrival))
        return;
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
    if (s.callArrival != 0)
        s.g_bClientMoving.ask(s.callArrival);
    else
        s.g_bClientMoving.ask();
    wakePollCycle(s);
    wakePauses();
}

bool haltPending(const DriverState &s) { return s.g_bClientMoving.pending(); }

bool takeHaltRequest(DriverState &s) { return s.g_bClientMoving.take(); }

bool overtakenByHalt(const DriverState &s) { return s.g_bClientMoving.overtakes(s.callArrival); }

void clearHaltRequest(DriverState &s) { s.g_bClientMoving.clear(); }

bool deviceWorkUnderWay(const DriverState &s)
{
    return s.tickUnderWay || s.ticksHeld > 0 || s.connecting || DeviceExchangeScope::active();
}

} // namespace kelto
