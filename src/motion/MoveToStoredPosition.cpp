// SPDX-License-Identifier: GPL-3.0-or-later
#include "motion/MoveToStoredPosition.h"
#include "motion/MotionSupport.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/Pause.h"
#include "core/TextFormat.h"
#include "device/CommandProtocol.h"
#include "device/DeviceExchange.h"
#include "device/DeviceFailure.h"
#include "core/NightHistory.h"
#include "core/TrafficLog.h"
#include "core/FocuserReadings.h"
#include "core/WorkRequests.h"

namespace kelto {

void moveToStoredPosition(DriverState &s, int slot)
{
    traffic::line(s, traffic::Category::Move, QStringLiteral("Goto stored position ") + text::fromInt(slot));
    const motion::MotionUnderWay underWay(s);
    try {
        // The device drives there by itself; the slot's position tells the
        // direction a halt must stop it in.
        const QByteArray stored =
            device::query(*s.g_oSerial, protocol::readStoredPosition(slot), protocol::replyLength::StoredPosition);
        const auto target = protocol::parsePosition(stored);
        if (!target)
            throw DriverError(errors::BadReply, errors::DriverSource,
                              QStringLiteral("The reply \"%1\" to :RQ%2 is not a position")
                                  .arg(QString::fromLatin1(stored))
                                  .arg(slot));
        bool moving = true;
        while (moving) {
            Pause(5);
            motion::readPosition(s, 10);
            Pause(5);
            moving = motion::readMoving(s, 5);
        }
        if (takeHaltRequest(s))
            return;
        markMotion(s, NightHistory::MarkKind::Move, *target);
        device::send(*s.g_oSerial, protocol::gotoStoredPosition(slot));
        s.lastMoveDirection = *target >= s.g_lPosition;
        motion::waitUntilStopped(s);
    } catch (const DriverError &e) {
        throw failLink(s, failureText::DidNotRespond, e);
    }
    compensateFrom(s, s.g_dTempAvg);
}

} // namespace kelto
