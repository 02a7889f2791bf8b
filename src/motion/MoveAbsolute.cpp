// SPDX-License-Identifier: GPL-3.0-or-later
#include "motion/MoveAbsolute.h"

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
#include "device/DeviceFailure.h"
#include "motion/MotionSupport.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace kelto {

using traffic::Category;

namespace {

// The device takes at most three digits of count in one move command.
constexpr qint64 MaxChunk = 999;

// One call's working values: where the move ends, and what the step log
// line shows.
struct Chunks {
    protocol::StepMode mode = protocol::StepMode::Normal;
    // Where the focuser is to end: the target of an absolute focuser; for a
    // relative one, known once the device has first reported its position.
    std::optional<qint64> end;
    qint64 count = 0; // of a relative request
    QString countText;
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
                     QStringLiteral(" (out of range but execute anyway = ") + text::fromInt(target) +
                         QStringLiteral(")"));
        throw DriverError(errors::OutOfRange, errors::DriverSource,
                          QStringLiteral("Move: ") + QStringLiteral("The property value is out of range"));
    }
    return target;
}

// Polls position and status until the device is idle before a command:
//   repeat: Pause 5; ":RP"; Pause 10; read 7; Pause 5; "S"; Pause 5; read 1
// A halt seen on the way, at any point between two exchanges, ends the
// move: the motor, if it still runs, is stopped with a step at once.  False
// when the move is to end.
bool waitForIdle(DriverState &s)
{
    bool moving = motion::motorMayRun(s);
    for (;;) {
        if (motion::pauseUnlessHalted(s, 5, moving))
            return false;
        motion::readPosition(s, 10);
        if (motion::pauseUnlessHalted(s, 5, moving))
            return false;
        moving = motion::readMoving(s, 5);
        if (motion::haltTaken(s, moving))
            return false;
        if (!moving)
            return true;
    }
}

// The next command, counted from where the device reports the focuser
// once it is idle: other motion (a hand-box move, a go-to, the device's own
// compensation) may have moved it since the move was asked for.
//   Pause 5; ":RP"; Pause 10; read 7; ":F..."
// False once nothing is left to send, or a halt came before the command.
bool sendNextChunk(DriverState &s, Chunks &c)
{
    if (motion::pauseUnlessHalted(s, 5, false))
        return false;
    const qint64 at = motion::readPosition(s, 10);
    if (motion::haltTaken(s, false))
        return false;
    if (!c.end)
        c.end = at + c.count;
    const qint64 remaining = *c.end - at;
    if (remaining == 0)
        return false;
    const bool direction = remaining > 0;
    const qint64 chunk = std::min(std::abs(remaining), MaxChunk);
    c.countText = text::padDigits(chunk, 3);
    motion::sendMove(s, direction, c.mode, chunk, qint32(*c.end));
    const qint64 next = std::min(std::abs(remaining) - chunk, MaxChunk);
    traffic::start(s, Category::Move,
                   QStringLiteral("step=: ") + (direction ? QStringLiteral("1") : QStringLiteral("0")) +
                       QStringLiteral(" ") + text::fromInt(static_cast<int>(c.mode)) + QStringLiteral(" ") +
                       c.countText + QStringLiteral("absgoto=") + text::fromInt(next));
    doEvents();
    return next > 0;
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
    traffic::start(s, Category::Move, QStringLiteral("delta: ") + text::fromInt(delta));
    c.mode = protocol::stepMode(s.g_bFullTorque, s.g_bHalfStep);
    c.countText = text::padDigits(std::abs(delta), 3);
    if (s.g_bAbsolute)
        c.end = target;
    else
        c.count = target;

    SerialPort &port = *s.g_oSerial;
    // Device failures take the failure road only once the first idle wait
    // has begun; before that (a move of no steps goes straight to the final
    // wait) they are passed on as they are.
    bool guarded = false;
    bool waitingForPort = false;
    try {
        // An absolute target is checked against the device even when the
        // driver's position already names it: the device may have moved.
        for (bool more = s.g_bAbsolute || delta != 0; more;) {
            if (port.IsConnected()) {
                guarded = true;
                more = waitForIdle(s) && sendNextChunk(s, c);
            } else {
                waitingForPort = true;
                motion::waitForOpenPort(s, [&] { return takeHaltRequest(s); });
                waitingForPort = false;
            }
        }
        // A halt in the final wait stops the motor at once and waits again.
        if (port.IsConnected())
            motion::waitUntilStopped(s);
    } catch (const DriverError &e) {
        if (guarded && !waitingForPort)
            throw failLink(s, failureText::DidNotRespond, e);
        throw;
    }

    s.g_bmoving = false;
    compensateFrom(s, s.g_dTempAvg);
}

} // namespace kelto
