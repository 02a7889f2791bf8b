// SPDX-License-Identifier: GPL-3.0-or-later
#include "motion/PollCycle.h"

#include "core/Display.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"
#include "core/Messages.h"
#include "core/MotorMotion.h"
#include "core/Pause.h"
#include "core/PollTimer.h"
#include "core/RunningSave.h"
#include "core/SerialPort.h"
#include "core/TextFormat.h"
#include "core/TrafficLog.h"
#include "core/WorkRequests.h"
#include "device/DeviceExchange.h"
#include "device/DeviceFailure.h"
#include "device/InternalComp.h"
#include "device/MotorPush.h"
#include "device/Temperature.h"
#include "motion/MotionSupport.h"
#include "motion/MoveAbsolute.h"
#include "motion/MoveRelative.h"
#include "motion/MoveToStoredPosition.h"

#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <optional>
#include <utility>

namespace kelto {

using traffic::Category;

namespace {

// Runs a requested procedure once and drops the request even when the
// procedure fails, so a failing request is not tried again on every tick.
void serveRequest(DriverState &s, bool &request, void (*procedure)(DriverState &))
{
    if (!request)
        return;
    struct Clear {
        bool &flag;
        ~Clear() { flag = false; }
    } clear{request};
    procedure(s);
}

// The once-a-second position read: Pause 5; ":RP"; Pause 5; read 7.  The
// position is stored and shown; with `watch`, a change that nothing the
// driver knows of explains is the device moving by itself.
void readPosition(DriverState &s, bool watch)
{
    try {
        const std::optional<qint32> before = s.lastReadPosition;
        Pause(5);
        motion::readPosition(s, 5);
        if (watch)
            watchForOwnMotion(s, before, s.g_lPosition);
    } catch (const DriverError &e) {
        throw failLink(s, failureText::CouldNotOpen, e);
    }
    settings::saveIntWhileRunning(s, settings::Position, s.g_lPosition);
}

// Motion that no move follows to its end (a hand-box move, a go-to, the
// device's own compensation): its status every round until the device
// reports idle, then the position it came to.
//   Pause 5; "S"; Pause 5; read 1; and once idle the position read
void followWatchedMotion(DriverState &s)
{
    if (s.watchedMotion == WatchedMotion::None)
        return;
    if (!s.g_oSerial->IsConnected()) {
        motorReportedIdle(s);
        return;
    }
    bool moving = true;
    try {
        Pause(5);
        moving = motion::readMoving(s, 5);
    } catch (const DriverError &e) {
        throw failLink(s, failureText::CouldNotOpen, e);
    }
    if (!moving)
        readPosition(s, false);
}

// A halt that no move took up: the motor may still run after a hand-box
// move, a go-to or by the device's own doing, and that motion stops; a
// motor at rest is left alone.
//   Pause 5; "S"; Pause 5; read 1; and while it runs ":RP" and the stop
void serveIdleHalt(DriverState &s)
{
    if (!haltPending(s))
        return;
    if (!s.g_oSerial->IsConnected()) {
        clearHaltRequest(s);
        return;
    }
    try {
        Pause(5);
        const bool moving = motion::readMoving(s, 5);
        if (takeHaltRequest(s) && moving) {
            motion::readPosition(s, 5);
            motion::sendStop(s);
        }
    } catch (const DriverError &e) {
        throw failLink(s, failureText::CouldNotOpen, e);
    }
}

// The argument of the relative move for a hand-box button code; false for
// a code that moves nothing.
bool buttonMove(const DriverState &s, std::int32_t code, std::int32_t &move)
{
    switch (code) {
    case BTN_IN:
    case BTN_CONT_IN: move = s.g_bAbsolute ? s.g_lPosition - s.g_lManualStep : -s.g_lManualStep; return true;
    case BTN_OUT:
    case BTN_CONT_OUT: move = s.g_bAbsolute ? s.g_lManualStep + s.g_lPosition : s.g_lManualStep; return true;
    default: return false;
    }
}

} // namespace

PollCycle::PollCycle(DriverState &s, CompensationStep compensationStep, QObject *parent)
    : QObject(parent), m_s(s), m_compensationStep(std::move(compensationStep))
{
    connect(s.g_oPollTimer, &QTimer::timeout, this, &PollCycle::PollTick);
}

qint64 PollCycle::Beats::count(qint64 now)
{
    const qint64 beats = std::max<qint64>(1, (now - m_countedTo) / PollIntervalMs);
    m_countedTo += beats * PollIntervalMs;
    return beats;
}

void PollCycle::PollTick()
{
    // Timers still fire inside an exchange's pause.  A tick now could not
    // talk to the device and would only lose the hand box's one-shot press,
    // so it leaves everything as it is; the repeating timer comes back in
    // 10 ms (a wake's timer of no interval included, which would otherwise
    // fire without end).  The same for a tick fired inside a running tick
    // or while a client's own device operation runs.
    // A driver that is ending starts nothing new; the tick under way, if
    // any, finishes on its own.
    if (m_s.tickUnderWay || m_s.ticksHeld > 0 || DeviceExchangeScope::active() || m_s.shuttingDown) {
        QTimer *timer = m_s.g_oPollTimer;
        if (timer->isActive() && timer->interval() < PollIntervalMs)
            timer->setInterval(PollIntervalMs);
        return;
    }
    m_s.tickUnderWay = true;
    struct Leave {
        PollCycle &cycle;
        ~Leave()
        {
            cycle.m_s.tickUnderWay = false;
            // The timer as this tick left it is the cycle's own beat.
            cycle.m_seenStarts = cycle.m_s.pollTimerStarts;
        }
    } leave{*this};
    if (!m_counting || m_s.pollTimerStarts != m_seenStarts) {
        m_counting = true;
        m_readBeats.countFrom(monotonicMs());
    }
    try {
        tick();
    } catch (const DriverError &e) {
        endTickAfter(e);
    }
}

void PollCycle::serveQueuedMove(qint64 now)
{
    DriverState &s = m_s;
    // The countdown spaces queued client moves; it is loaded before the
    // move (IsMoving reports it while the move runs) and counts from the
    // move's end.
    if (s.g_lMoveDelayCount > 0) {
        s.g_lMoveDelayCount = std::int32_t(std::max<qint64>(0, s.g_lMoveDelayCount - m_spacingBeats.count(now)));
        if (s.g_lMoveDelayCount > 0)
            return;
    }
    if (!s.g_bPendingMove)
        return;
    s.g_lMoveDelayCount = s.g_lSGPMove2Delay;
    struct CountFromTheEnd {
        Beats &beats;
        ~CountFromTheEnd() { beats.countFrom(monotonicMs()); }
    } countFromTheEnd{m_spacingBeats};
    const int slot = s.pendingStoredSlot;
    const qint32 target = s.g_lPendingTarget;
    if (slot >= 0)
        moveToStoredPosition(s, slot);
    else
        MoveAbsolute(s, target);
    cancelQueuedMove(s);
}

void PollCycle::tick()
{
    DriverState &s = m_s;
    const qint64 now = monotonicMs();
    s.g_oPollTimer->stop();
    const std::int32_t code = s.g_oHandBox->ButtonState();
    const std::int32_t held = s.g_oHandBox->BtnState1();

    // A tick that finds the cycle busy only clears the flag, so a stale flag
    // costs one tick instead of stopping the cycle.
    if (s.g_bmoving) {
        traffic::end(s, Category::Always, QStringLiteral("Startup g_bmoving true!"));
        s.g_bmoving = false;
        doEvents();
        startPollTimer(s);
        return;
    }

    s.g_bmoving = true;
    serveRequest(s, s.g_bPushParams, PushMotorSettings);
    serveRequest(s, s.g_bPushSetup, PushClientSetup);
    serveRequest(s, s.g_bPushRate, PushStepRate);
    serveRequest(s, s.g_bPushInternalComp, ConfigureInternalComp);
    serveFreshTemperature(s);
    serveIdleHalt(s);

    serveQueuedMove(now);

    if (held != 0) {
        traffic::end(s, Category::Always, QStringLiteral("Button process!") + text::fromInt(code));
        s.g_iButtonState = code;
        std::int32_t move = 0;
        if (buttonMove(s, code, move)) {
            std::int32_t compFlag = 0;
            MoveRelative(s, move, compFlag);
        }
    }

    sendChangedMotorParameters(s);

    const bool hadProbe = s.g_bCanTemp;
    s.g_iPollCount = std::int16_t(std::min<qint64>(100, s.g_iPollCount + m_readBeats.count(now)));
    if (s.g_iPollCount >= 100) {
        s.g_iPollCount = 0;
        // The probe has gone: g_bmoving stays set on purpose, so the next
        // tick is spent in the guard.
        if (!TemperatureStep(s)) {
            startPollTimer(s);
            return;
        }
    }
    if (hadProbe && m_compensationStep)
        m_compensationStep(s);

    s.g_oHandBox->temp(s.g_dTempAvg);
    if (s.g_iPollCount == 0 && s.g_oSerial->IsConnected())
        readPosition(s, true);
    followWatchedMotion(s);
    s.g_oHandBox->Position(s.g_lPosition);

    s.g_bmoving = false;
    doEvents();
    scheduleNextTick(held);
}

void PollCycle::scheduleNextTick(std::int32_t held)
{
    DriverState &s = m_s;
    const bool settingsToSend = s.g_lStepTime != s.g_lStepTimeSent || s.g_lPhaseSelect != s.g_lPhaseSelectSent ||
                                s.g_lStepTimeOff != s.g_lStepTimeOffSent ||
                                s.g_lFastModeDelay != s.g_lFastModeDelaySent || s.g_bCoilsOff != s.g_bCoilsOffSent;
    const bool pending = s.g_bPendingMove || haltPending(s) || s.g_lMoveDelayCount > 0 || held != 0 ||
                         s.watchedMotion != WatchedMotion::None || s.g_oHandBox->BtnState1() != 0 || s.g_bPushParams ||
                         s.g_bPushSetup || s.g_bPushRate || s.g_bPushInternalComp ||
                         (settingsToSend && s.g_oSerial->IsConnected());
    const qint64 now = monotonicMs();
    // Until the beat that reads; its count picks up the beats slept.
    qint64 sleepMs = m_readBeats.dueIn(100 - s.g_iPollCount, now);
    if (s.freshTemperaturePending)
        sleepMs = std::min(sleepMs, s.freshTemperatureDueMs - now);
    if (pending || sleepMs <= PollIntervalMs) {
        startPollTimer(s);
        return;
    }
    s.g_oPollTimer->start(int(sleepMs));
}

void PollCycle::endTickAfter(const DriverError &e)
{
    DriverState &s = m_s;
    const QString number =
        QStringLiteral("0x") + QString::number(quint32(e.number()), 16).toUpper().rightJustified(8, QLatin1Char('0'));
    qWarning().noquote() << "Poll cycle error" << number << e.source() << e.description();
    traffic::line(s, Category::Always,
                  QStringLiteral("Poll cycle error ") + number + QStringLiteral(": ") + e.description());
    // Left set, these would make every following tick fail the same way (or
    // be spent in the guard), and keep IsMoving True for a move that will
    // not run.
    s.g_bmoving = false;
    cancelQueuedMove(s);
    if (s.g_oSerial->IsConnected()) {
        // An error of a check leaves the link intact: the cycle goes on, and
        // it is running again before the operator hears of the error.
        startPollTimer(s);
        if (!e.operatorTold())
            s.messages->show(QStringLiteral("Poll cycle error: ") + e.description());
        return;
    }
    // The link is gone; the next connect starts the cycle again.
    dropLink(s);
    if (!e.operatorTold())
        s.messages->show(QStringLiteral("Poll cycle stopped: ") + e.description());
}

} // namespace kelto
