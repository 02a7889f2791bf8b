// SPDX-License-Identifier: GPL-3.0-or-later
#include "motion/DriverShutdown.h"

#include "core/Display.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/MotorMotion.h"
#include "core/Pause.h"
#include "core/SerialPort.h"
#include "core/SetupForm.h"
#include "core/WorkRequests.h"
#include "device/DeviceFailure.h"
#include "motion/MotionSupport.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QTimer>

#include <utility>

namespace kelto {

namespace {

// A move checks for the halt request between its device exchanges, so it
// ends within a few of them; the poll cycle's own rhythm is quick enough
// to see it go.
constexpr int RecheckMs = 10;
// How long the work under way may take to end once halted, and by when the
// motor must be at rest: a device that stops answering takes one receive
// timeout (2 s) to fail the exchange begun last, so the end still comes
// within 5 s.
constexpr int AwaitMs = 2000;
constexpr int AtRestMs = 3000;

// Work on the driver's thread that the end must not cut short: a tick (the
// move in it), a move outside one, a connect, a setup flow still unwinding.
bool busy(const DriverState &s)
{
    return s.tickUnderWay || s.g_bmoving || s.motionUnderWay || s.ticksHeld > 0 || s.connecting ||
           s.setupHolder != SetupHolder::None;
}

// The motor, whatever moved it, stopped and the position it came to read:
// the driver's position is the device's when the settings are saved.
//   ":RP"; then repeat: "S"; ":RP"; with the stop while it still runs
void bringToRest(DriverState &s, QDeadlineTimer deadline)
{
    if (!s.g_oSerial || !s.g_oSerial->IsConnected())
        return;
    const motion::TicksHeld held(s);
    try {
        // Motion no tick saw (none ran while a setup was up) shows as a
        // position changed since the last reading.
        const auto before = s.lastReadPosition;
        Pause(5);
        motion::readPosition(s, 5);
        watchForOwnMotion(s, before, s.g_lPosition);
        requestHalt(s);
        motion::waitUntilStopped(s, deadline);
    } catch (const DriverError &e) {
        // The end goes on with the position as last known; nobody may be
        // there to read a message.
        qWarning().noquote() << "The focuser could not be brought to rest before the end:" << e.description();
        closePortQuietly(s);
    }
}

void endWhenFree(DriverState &s, QObject *context, std::function<void()> then, QDeadlineTimer awaited,
                 QDeadlineTimer atRest)
{
    if (busy(s) && !awaited.hasExpired()) {
        QTimer::singleShot(RecheckMs, context, [&s, context, then = std::move(then), awaited, atRest]() mutable {
            endWhenFree(s, context, std::move(then), awaited, atRest);
        });
        return;
    }
    if (busy(s))
        qWarning().noquote() << "The driver ends while work on the focuser is still under way";
    if (s.g_oPollTimer)
        s.g_oPollTimer->stop();
    bringToRest(s, atRest);
    if (s.g_oHandBox)
        s.g_oHandBox->unload();
    if (then)
        then();
}

} // namespace

void shutDown(DriverState &s, QObject *context, std::function<void()> then)
{
    if (s.shuttingDown)
        return;
    // From here no tick starts anything new and a setup flow takes nothing.
    s.shuttingDown = true;
    const QDeadlineTimer awaited(AwaitMs);
    const QDeadlineTimer atRest(AtRestMs);
    QTimer::singleShot(0, context, [&s, context, then = std::move(then), awaited, atRest]() mutable {
        if (s.g_oSetup)
            s.g_oSetup->cancel();
        cancelQueuedMove(s);
        // Asked once: a halt request taken by the move ends it, one asked
        // again would stop the motor where the move is about to leave it.
        if (busy(s))
            requestHalt(s);
        endWhenFree(s, context, std::move(then), awaited, atRest);
    });
}

} // namespace kelto
