// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/MotorMotion.h"

#include "core/Display.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"

namespace kelto {

// Keeps two marks of motion in the driver state: motionUnderWay for a move the driver follows,
// watchedMotion for one that lasts until the device reports idle. motorRunning() is true while
// either stands, so ending one leaves the other in force. Functions that change a mark finish with
// showMotorState(), which passes the result to the hand box.
void driverMoveStarted(DriverState &s)
{
    s.motionUnderWay = true;
    showMotorState(s);
}

void driverMoveEnded(DriverState &s)
{
    s.motionUnderWay = false;
    showMotorState(s);
}

void motionSent(DriverState &s, bool direction, std::optional<qint32> target)
{
    s.watchedMotion = WatchedMotion::Sent;
    s.lastMoveDirection = direction;
    s.motionTarget = target;
    showMotorState(s);
}

void motorReportedIdle(DriverState &s)
{
    // An idle answer leaves motionUnderWay alone, so it does not end a followed move.
    if (s.watchedMotion == WatchedMotion::None)
        return;
    s.watchedMotion = WatchedMotion::None;
    s.motionTarget.reset();
    showMotorState(s);
}

void positionRead(DriverState &s, qint32 position)
{
    s.lastReadPosition = position;
    setPosition(s, position);
}

// Unlike positionRead(), this leaves the driver's own position as it is.
void counterSet(DriverState &s, qint32 position) { s.lastReadPosition = position; }

bool watchForOwnMotion(DriverState &s, std::optional<qint32> before, qint32 now)
{
    // A motion already known keeps its direction and target.
    if (!before || *before == now || motorRunning(s))
        return false;
    s.watchedMotion = WatchedMotion::Seen;
    // From 1000 to 990 gives false, towards smaller positions.
    s.lastMoveDirection = now > *before;
    // The device alone knows where its own compensation ends.
    s.motionTarget.reset();
    showMotorState(s);
    return true;
}

void forgetMotion(DriverState &s)
{
    s.motionUnderWay = false;
    s.watchedMotion = WatchedMotion::None;
    s.motionTarget.reset();
    // With no earlier reading to compare, watchForOwnMotion() returns false, so a new link's first
    // position does not pass for motion.
    s.lastReadPosition.reset();
    showMotorState(s);
}

bool motorRunning(const DriverState &s) { return s.motionUnderWay || s.watchedMotion != WatchedMotion::None; }

bool driverMotionRunning(const DriverState &s) { return s.motionUnderWay || s.watchedMotion == WatchedMotion::Sent; }

void showMotorState(DriverState &s)
{
    // A setup opened now would stop the cycle under the motion (or the
    // queued move) until the dialog closes.
    if (s.g_oHandBox)
        s.g_oHandBox->showMotorRunning(motorRunning(s) || s.g_bPendingMove);
}

} // namespace kelto
