// SPDX-License-Identifier: GPL-3.0-or-later
#include "motion/MotionSupport.h"

#include "core/Display.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/Pause.h"
#include "core/WorkRequests.h"
#include "device/DeviceExchange.h"
#include "core/SerialPort.h"
#include "core/FocuserReadings.h"
#include "core/MotorMotion.h"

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
    const qint64 end = from + step;
    if (s.motionTarget) {
        if ((qint64(*s.motionTarget) - from) * step < 2)
            return false;
    } else if (s.g_bAbsolute && (end < 0 || end > s.g_lMaxStep)) {
        return false;
    }
    sendMove(s, s.lastMoveDirection, static_cast<protocol::StepMode>(s.lastMoveMode), 1, qint32(end));
    return true;
}

void waitUntilStopped(DriverState &s, QDeadlineTimer deadline)
{
    bool moving = true;
    while (moving) {
        if (deadline.hasExpired())
            throw DriverError(errors::SerialTimeout, errors::DriverSource,
                              QStringLiteral("The motor did not come to rest in time"));
        Pause(5);
        moving = readMoving(s, 5);
        Pause(5);
        readPosition(s, 5);
        Pause(5);
        if (takeHaltRequest(s) && moving)
            sendStop(s);
    }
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
