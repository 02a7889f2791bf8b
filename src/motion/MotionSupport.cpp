// SPDX-License-Identifier: GPL-3.0-or-later
#include "motion/MotionSupport.h"

#include "core/Display.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"
#include "core/MotorMotion.h"
#include "core/Pause.h"
#include "core/SerialPort.h"
#include "core/WorkRequests.h"
#include "device/DeviceExchange.h"

#include <QElapsedTimer>

namespace kelto::motion {

qint32 readPosition(DriverState &s, int pauseMs)
{
    positionRead(s, device::queryPosition(*s.g_oSerial, pauseMs));
    s.g_oHandBox->Position(s.g_lPosition);
    return s.g_lPosition;
}

bool readMoving(DriverState &s, int pauseMs)
{
    const bool moving = device::queryMoving(*s.g_oSerial, pauseMs);
    if (!moving)
        motorReportedIdle(s);
    return moving;
}

void sendMove(DriverState &s, bool direction, protocol::StepMode mode, qint64 count, std::optional<qint32> target)
{
    device::send(*s.g_oSerial, protocol::move(direction, mode, count));
    s.lastMoveMode = static_cast<int>(mode);
    motionSent(s, direction, target);
}

bool sendStop(DriverState &s)
{
    if (!s.lastReadPosition)
        return false;
    const qint64 from = *s.lastReadPosition;
    const int step = s.lastMoveDirection ? 1 : -1;
    // The motor went on since it was read, as fast at most as it was seen
    // to go.
    const qint64 ahead = stepsSinceRead(s).value_or(0);
    const qint64 end = from + step * (1 + ahead);
    if (s.motionTarget) {
        if ((qint64(*s.motionTarget) - from) * step < 2 + ahead)
            return false;
    } else if (s.g_bAbsolute && (end < 0 || end > s.g_lMaxStep)) {
        return false;
    }
    sendMove(s, s.lastMoveDirection, static_cast<protocol::StepMode>(s.lastMoveMode), 1, qint32(end));
    return true;
}

bool haltTaken(DriverState &s, bool running)
{
    if (!takeHaltRequest(s))
        return false;
    if (running)
        sendStop(s);
    return true;
}

bool pauseUnlessHalted(DriverState &s, int ms, bool running)
{
    if (haltTaken(s, running))
        return true;
    pauseUntil(ms, [&s] { return haltPending(s); });
    return haltTaken(s, running);
}

bool motorMayRun(const DriverState &s) { return s.watchedMotion != WatchedMotion::None; }

void waitUntilStopped(DriverState &s, QDeadlineTimer deadline)
{
    bool moving = motorMayRun(s);
    do {
        if (deadline.hasExpired())
            throw DriverError(errors::SerialTimeout, errors::DriverSource,
                              QStringLiteral("The motor did not come to rest in time"));
        // Near its end the motor may reach the target any moment: a stop is
        // judged by where the motor may have got since it was last read,
        // which is known once the motor has been seen to move; until then
        // a halt waits for the next read.
        const bool judged = stepsSinceRead(s).has_value();
        const auto pause = [&](int ms) {
            if (judged)
                pauseUnlessHalted(s, ms, moving);
            else
                Pause(ms);
        };
        pause(5);
        moving = readMoving(s, 5);
        if (judged)
            haltTaken(s, moving);
        pause(5);
        readPosition(s, 5);
        pauseUnlessHalted(s, 5, moving);
    } while (moving);
}

void waitForOpenPort(DriverState &s, const std::function<bool()> &abandon, std::chrono::milliseconds limit)
{
    // The operator reconnects from the hand box, so events must keep running
    // between the tests; 50 ms is quick enough for a person and keeps the
    // core idle.
    constexpr int TestIntervalMs = 50;
    QElapsedTimer waited;
    waited.start();
    while (!s.g_oSerial->IsConnected()) {
        if (abandon() || waited.elapsed() >= limit.count())
            throw DriverError(errors::SerialNotOpen, errors::DriverSource,
                              QStringLiteral("The serial port is closed; move abandoned"));
        Pause(TestIntervalMs);
    }
}

void waitForOpenPort(DriverState &s, const std::function<bool()> &abandon)
{
    // Long enough for the operator to notice and reconnect; a move queued by
    // a client must not hang the cycle for good.
    waitForOpenPort(s, abandon, std::chrono::seconds(60));
}

MotionUnderWay::MotionUnderWay(DriverState &s) : m_s(s), m_outer(!s.motionUnderWay) { driverMoveStarted(s); }

MotionUnderWay::~MotionUnderWay()
{
    if (m_outer)
        driverMoveEnded(m_s);
}

TicksHeld::TicksHeld(DriverState &s) : m_s(s) { ++m_s.ticksHeld; }

TicksHeld::~TicksHeld() { --m_s.ticksHeld; }

} // namespace kelto::motion
