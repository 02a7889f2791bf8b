// SPDX-License-Identifier: GPL-3.0-or-later
#include "motion/MoveAbsolute.h"
#include "motion/MotionSupport.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/NightHistory.h"
#include "core/Pause.h"
#include "core/TextFormat.h"
#include "device/CommandProtocol.h"
#include "device/DeviceFailure.h"
#include "core/SerialPort.h"
#include "core/TrafficLog.h"
#include "core/FocuserReadings.h"
#include "core/WorkRequests.h"

#include <algorithm>
#include <cstdlib>

namespace kelto {

using traffic::Category;

namespace {

// The device takes at most three digits of count in one move command.
constexpr qint64 MaxChunk = 999;

// One call's working values: what is left to send, in which direction and
// mode, and what the step log line shows.
struct Chunks {
    bool direction = true;
    protocol::StepMode mode = protocol::StepMode::Normal;
    qint64 total = 0;
    qint64 chunk = 0;
    QString countText;
    QString stepPrefix;

    // Whatever was not sent yet is dropped: the next command is one step.
    void cutToOneStep()
    {
        chunk = 1;
        total = 1;
    }
};

// The target as a signed step count; the check that refuses a request comes
// first and sends nothing.  Compensation switched on after the move was
// accepted does not drop it: its client was told the move is made.
qint64 deltaFor(DriverState &s, std::int32_t target)
{
    if (s.g_bAbsolute)
        return qint64(target) - s.g_lPosition;
    if (std::abs(qint64(target)) > s.g_lMaxInc) {
        traffic::end(s, Category::Move,
                     QStringLiteral(" (out of range but execute anyway = ") + text::fromInt(target) + QStringLiteral(")"));
        throw DriverError(errors::OutOfRange, errors::DriverSource,
                          QStringLiteral("Move: ") + QStringLiteral("The property value is out of range"));
    }
    return target;
}

// Polls position and status until the device is idle before a command:
//   repeat: Pause 5; ":RP"; Pause 10; read 7; Pause 5; "S"; Pause 5; read 1
// A halt seen on the way cuts the move to one step, sent at once even while
// the device is still busy.
void waitForIdle(DriverState &s, Chunks &c)
{
    bool moving = true;
    while (moving) {
        doEvents();
        Pause(5);
        motion::readPosition(s, 10);
        Pause(5);
        moving = motion::readMoving(s, 5);
        if (takeHaltRequest(s)) {
            c.cutToOneStep();
            return;
        }
    }
}

void sendChunk(DriverState &s, Chunks &c)
{
    c.countText = text::padDigits(c.chunk, 3);
    motion::sendMove(s, c.direction, c.mode, c.chunk);
    c.total -= c.chunk;
    c.chunk = std::min(c.total, MaxChunk);
}

void logStep(DriverState &s, const Chunks &c)
{
    traffic::start(s, Category::Move, c.stepPrefix + c.countText + QStringLiteral("absgoto=") + text::fromInt(c.chunk));
    doEvents();
}

} // namespace

void MoveAbsolute(DriverState &s, std::int32_t target)
{
    traffic::start(s, Category::Move, QStringLiteral("Move2b: ") + text::fromInt(target));
    s.g_bmoving = true;
    const qint64 delta = deltaFor(s, target);
    const motion::MotionUnderWay underWay(s);
    if (delta != 0)
        markMotion(s, NightHistory::MarkKind::Move, s.g_lPosition + delta);

    Chunks c;
    c.direction = delta >= 0;
    traffic::start(s, Category::Move, QStringLiteral("delta: ") + text::fromInt(delta));
    c.mode = protocol::stepMode(s.g_bFullTorque, s.g_bHalfStep);
    c.stepPrefix = QStringLiteral("step=: ") + (c.direction ? QStringLiteral("1") : QStringLiteral("0")) +
                   QStringLiteral(" ") + text::fromInt(static_cast<int>(c.mode)) + QStringLiteral(" ");
    c.countText = text::padDigits(std::abs(delta), 3);
    c.total = std::abs(delta);
    c.chunk = std::min(c.total, MaxChunk);

    SerialPort &port = *s.g_oSerial;
    // Device failures take the failure road only once the first idle wait
    // has begun; before that (a move of no steps goes straight to the final
    // wait) they are passed on as they are.
    bool guarded = false;
    bool waitingForPort = false;
    try {
        while (c.chunk != 0) {
            if (port.IsConnected()) {
                guarded = true;
                waitForIdle(s, c);
                sendChunk(s, c);
            } else {
                waitingForPort = true;
                motion::waitForOpenPort(s, [&] { return takeHaltRequest(s); });
                waitingForPort = false;
            }
            logStep(s, c);
        }
        if (port.IsConnected()) {
            // A halt in the final wait sends its one step at once and waits
            // again.
            motion::waitUntilStopped(s, [&] {
                c.cutToOneStep();
                sendChunk(s, c);
                logStep(s, c);
            });
        }
    } catch (const DriverError &e) {
        if (guarded && !waitingForPort)
            throw failLink(s, failureText::DidNotRespond, e);
        throw;
    }

    s.g_bmoving = false;
    compensateFrom(s, s.g_dTempAvg);
}

} // namespace kelto
