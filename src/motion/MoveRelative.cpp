// SPDX-License-Identifier: GPL-3.0-or-later
#include "motion/MoveRelative.h"

#include "core/Display.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"
#include "core/NightHistory.h"
#include "core/Pause.h"
#include "core/SerialPort.h"
#include "core/TextFormat.h"
#include "core/TrafficLog.h"
#include "core/WorkRequests.h"
#include "device/CommandProtocol.h"
#include "device/DeviceExchange.h"
#include "device/DeviceFailure.h"
#include "motion/MotionSupport.h"

#include <cstdlib>

namespace kelto {

using traffic::Category;

namespace {

// What the motion still running came to after it was stopped (or found
// at rest): Pause 20; ":RP"; Pause 5; read 7.
MoveEnd stopped(DriverState &s)
{
    Pause(20);
    motion::readPosition(s, 5);
    return MoveEnd::Stopped;
}

} // namespace

MoveEnd MoveRelative(DriverState &s, std::int32_t move, std::int32_t &compFlag)
{
    traffic::start(s, Category::Move, QStringLiteral("Move: ") + text::fromInt(move));
    if (s.g_bAbsolute) {
        move = move - s.g_lPosition;
    } else if (std::abs(qint64(move)) > s.g_lMaxInc) {
        // Only the log objects: hand-box and compensation moves are trusted.
        traffic::end(s, Category::Move,
                     QStringLiteral(" (out of range but execute anyway = ") + text::fromInt(move) +
                         QStringLiteral(")"));
    }

    s.g_lLastMove = move;
    s.g_lDirNew = move >= 0 ? 1 : 0;
    traffic::start(s, Category::Move, QStringLiteral("delta move1: ") + text::fromInt(s.g_lLastMove));
    if (s.g_bReverse) {
        s.g_lDirNew = 1 - s.g_lDirNew;
        s.g_lLastMove = -s.g_lLastMove;
    }

    qint64 remaining = std::abs(qint64(s.g_lLastMove));
    const bool direction = s.g_lDirNew == 1;
    const protocol::StepMode mode = protocol::stepMode(s.g_bFullTorque, s.g_bHalfStep);
    const QString stepLine = QStringLiteral("Move1 step=: ") + text::fromInt(s.g_lDirNew) + QStringLiteral(" ") +
                             text::fromInt(static_cast<int>(mode)) + QStringLiteral(" ") +
                             text::padDigits(remaining, 3);

    SerialPort &port = *s.g_oSerial;
    Display &handBox = *s.g_oHandBox;
    const auto buttonReleased = [&] { return s.g_iButtonState > 0 && handBox.BtnState1() == 0; };

    bool waitingForPort = false;
    try {
        while (remaining != 0) {
            if (port.IsConnected()) {
                bool moving = motion::motorMayRun(s);
                do {
                    doEvents();
                    traffic::end(s, Category::Always, QStringLiteral("Wait to move!"));
                    // Halt stops the motion under way and drops this move,
                    // wherever between two exchanges it comes.  The
                    // operator who let go of the button wants no more of it
                    // either: what still runs of the previous move is
                    // stopped, and a motor already at rest (a client's move
                    // in between, say) gets no step at all.
                    if (motion::pauseUnlessHalted(s, 2, moving))
                        return stopped(s);
                    motion::readPosition(s, 5);
                    if (motion::pauseUnlessHalted(s, 2, moving))
                        return stopped(s);
                    moving = motion::readMoving(s, 2);
                    if (motion::haltTaken(s, moving))
                        return stopped(s);
                    if (!s.g_bTempComp && buttonReleased()) {
                        if (moving)
                            motion::sendStop(s);
                        return stopped(s);
                    }
                } while (moving);
                // The end as counted from the position the device reported.
                const qint64 target = qint64(s.g_lPosition) + s.g_lLastMove;
                markMotion(s, compFlag == 1 ? NightHistory::MarkKind::Compensation : NightHistory::MarkKind::Move,
                           target);
                motion::sendMove(s, direction, mode, remaining, qint32(target));
                traffic::end(s, Category::Always, QStringLiteral("Sent move1"));
                // Without a probe a compensation move leaves the position and
                // the compensation temperature as the wait read them.
                if (compFlag == 1 && !s.g_bTempProbe)
                    return MoveEnd::Sent;
                remaining = 0;
            } else {
                waitingForPort = true;
                motion::waitForOpenPort(s, [&] { return compFlag == 0 && buttonReleased(); });
                waitingForPort = false;
            }
            traffic::start(s, Category::Move, stepLine);
            doEvents();
        }
    } catch (const DriverError &e) {
        if (!waitingForPort)
            throw failLink(s, failureText::CouldNotOpen, e);
        throw;
    }

    setPosition(s, s.g_lPosition + s.g_lLastMove);
    compensateFrom(s, s.g_dTempAvg);
    return MoveEnd::Sent;
}

} // namespace kelto
