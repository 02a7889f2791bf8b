// SPDX-License-Identifier: GPL-3.0-or-later
#include "motion/MoveToStoredPosition.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"
#include "core/Pause.h"
#include "core/TextFormat.h"
#include "core/TrafficLog.h"
#include "core/WorkRequests.h"
#include "device/CommandProtocol.h"
#include "device/DeviceExchange.h"
#include "device/DeviceFailure.h"
#include "device/StoredPositions.h"
#include "motion/MotionSupport.h"

namespace kelto {

void moveToStoredPosition(DriverState &s, int slot)
{
    traffic::line(s, traffic::Category::Move, QStringLiteral("Goto stored position ") + text::fromInt(slot));
    const motion::MotionUnderWay underWay(s);
    try {
        // The device drives there by itself; the slot's position tells the
        // direction a halt must stop it in.
        const qint32 target = storedPosition(s, slot);
        // A halt before the go-to is sent stops what still runs and drops it.
        bool moving = motion::motorMayRun(s);
        do {
            if (motion::pauseUnlessHalted(s, 5, moving))
                return;
            motion::readPosition(s, 10);
            if (motion::pauseUnlessHalted(s, 5, moving))
                return;
            moving = motion::readMoving(s, 5);
        } while (moving);
        if (motion::haltTaken(s, false))
            return;
        sendGoto(s, slot, target);
        motion::waitUntilStopped(s);
    } catch (const DriverError &e) {
        throw failLink(s, failureText::DidNotRespond, e);
    }
    compensateFrom(s, s.g_dTempAvg);
}

} // namespace kelto
