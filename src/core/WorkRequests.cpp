// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/WorkRequests.h"

#include "core/DriverState.h"
#include "core/PollTimer.h"

namespace kelto {

void queueMove(DriverState &s, qint32 target, int storedSlot)
{
    s.g_bClientMoving = false;
    s.g_bPendingMove = true;
    s.g_lPendingTarget = target;
    s.pendingStoredSlot = storedSlot;
    wakePollCycle(s);
}

void cancelQueuedMove(DriverState &s)
{
    s.g_bPendingMove = false;
    s.pendingStoredSlot = -1;
}

void requestHalt(DriverState &s)
{
    cancelQueuedMove(s);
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

} // namespace kelto
