// SPDX-License-Identifier: GPL-3.0-or-later
#include "ascom/TempComp.h"

#include "core/Display.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"
#include "core/Messages.h"
#include "core/TextFormat.h"
#include "core/TrafficLog.h"
#include "motion/MotionSupport.h"
#include "motion/MoveRelative.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace kelto {

namespace {

// Proportional to the change, not whole multiples of g_lTempSteps.
double increment(const DriverState &s) { return (s.g_dTempAvg - s.g_dLastCompTemp) / s.g_dTempMax * s.g_lTempSteps; }

std::int32_t toSteps(double value)
{
    const double r = text::roundHalfEven(value);
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r < lo ? lo : (r > hi ? hi : r));
}

// True when the move was made; false when a halt stopped the motion instead.
bool compMove(DriverState &s, std::int32_t move)
{
    std::int32_t compFlag = 1;
    return MoveRelative(s, move, compFlag) == MoveEnd::Sent;
}

// Every move of a timer compensation is a step count.  In absolute mode
// the count is handed over as the target it leads to (the move takes the
// target less the position it starts from), rather than switching the
// focuser to relative mode for the step: a client served inside the step's
// pauses would then see a relative focuser and have its Position refused.
bool compStep(DriverState &s, std::int32_t count) { return compMove(s, s.g_bAbsolute ? s.g_lPosition + count : count); }

void log(DriverState &s, const QString &text) { traffic::line(s, traffic::Category::Temp, text); }

// Log texts: whole numbers in plain decimal, reals in their shortest form.
QString intText(qint64 v) { return text::fromInt(v); }
QString realText(double v) { return text::fromReal(v); }

// A compensation may not do what a client could not: move further than the
// largest increment in one go, or leave the focuser's travel.  `visits` are
// the step counts, from the present position, the step would reach.  Such
// a step is not made; the operator hears of it once until a step is made.
bool withinLimits(DriverState &s, std::int32_t steps, std::initializer_list<qint64> visits)
{
    QString why;
    if (std::abs(qint64(steps)) > s.g_lMaxInc) {
        why = QStringLiteral("it is larger than the maximum increment of %1 steps").arg(s.g_lMaxInc);
    } else if (s.g_bAbsolute) {
        for (const qint64 v : visits) {
            const qint64 at = qint64(s.g_lPosition) + v;
            if (at < 0 || at > s.g_lMaxStep)
                why = QStringLiteral("it would take the focuser to %1, outside 0 to %2").arg(at).arg(s.g_lMaxStep);
        }
    }
    if (why.isEmpty()) {
        s.compensationLimitTold = false;
        return true;
    }
    if (!s.compensationLimitTold) {
        s.compensationLimitTold = true;
        const QString text = QStringLiteral("Temperature compensation of %1 steps not made: %2").arg(steps).arg(why);
        log(s, text);
        if (s.messages)
            s.messages->show(text);
    }
    return false;
}

// A halt stopped the compensation: the focuser stays where the halt left
// it, and compensation goes on from the temperature of this moment.
void abandon(DriverState &s) { compensateFrom(s, s.g_dTempAvg); }

// The part of do_tempcomp that may move; returns early where the pass ends.
void compensationPass(DriverState &s)
{
    log(s, QStringLiteral("Temperture should comp, Index = ") + intText(s.g_lTempIndex) +
               QStringLiteral(" lastcomptemp= ") + realText(s.g_dLastCompTemp) + QStringLiteral(" currentavg= ") +
               realText(s.g_dTempAvg) + QStringLiteral(" Max temp for change= ") + realText(s.g_dTempMax));
    if (!(std::abs(s.g_dLastCompTemp - s.g_dTempAvg) > s.g_dTempMax))
        return;
    log(s, QStringLiteral("Timer Temp >DeltaT ") + intText(s.g_lTempIndex) + QStringLiteral(" lastcomp= ") +
               realText(s.g_dLastCompTemp) + QStringLiteral(" avg= ") + realText(s.g_dTempAvg) +
               QStringLiteral(" Max Delta = ") + realText(s.g_dTempMax));
    // No reading to compensate for: a marker, in either unit, or an average
    // over samples taken with the port closed.
    if (!s.tempAvgIsReading)
        return;

    const double inc = increment(s);
    if (!std::isfinite(inc))
        return;
    const std::int32_t steps = toSteps(inc);
    const std::int32_t endpoint = toSteps(s.g_lPosition + inc);
    const std::int32_t backlash = s.g_lBacklashComp;
    const bool backlashIn = s.g_bSynchronous && s.g_bBacklashDir && inc < 0;
    const bool backlashOut = s.g_bSynchronous && !s.g_bBacklashDir && inc >= 0;
    const qint64 excursion = backlashIn ? qint64(steps) - backlash : backlashOut ? qint64(steps) + backlash : steps;
    if (!withinLimits(s, steps, {steps, excursion}))
        return;

    const motion::TicksHeld held(s);
    const motion::MotionUnderWay underWay(s);
    // Steps the backlash move took in relative mode; the final move makes
    // them up so that both modes end at the endpoint the log names.
    std::int32_t backlashTaken = 0;

    if (backlashIn) {
        log(s, QStringLiteral("Temperture Compensation backlash endpoint=") + intText(endpoint) +
                   QStringLiteral(" inc = ") + intText(backlash) + QStringLiteral(" Backup up to = ") +
                   intText(qint64(endpoint) - backlash));
        if (s.g_bTempComp) {
            backlashTaken = s.g_bAbsolute ? 0 : -backlash;
            if (!compMove(s, s.g_bAbsolute ? endpoint - backlash : -backlash))
                return abandon(s);
        }
    } else if (backlashOut) {
        log(s, QStringLiteral("Temperture Compensation backlash endpoint = ") + intText(endpoint) +
                   QStringLiteral(" inc = ") + intText(backlash) + QStringLiteral(" Forward to = ") +
                   intText(qint64(endpoint) + backlash));
        if (s.g_bTempComp) {
            backlashTaken = s.g_bAbsolute ? 0 : backlash;
            if (!compMove(s, s.g_bAbsolute ? endpoint + backlash : backlash))
                return abandon(s);
        }
    }

    if (!compMove(s, s.g_bAbsolute ? endpoint : steps - backlashTaken))
        return abandon(s);
    log(s, QStringLiteral("Timer Temp Comp final move to ") + intText(endpoint) + QStringLiteral(" inc = ") +
               intText(steps));
    compensateFrom(s, s.g_dTempAvg);
    // The pass is over when the motor is: IsMoving says so until then.
    motion::waitUntilStopped(s);
}

} // namespace

void TempCompStep(DriverState &s)
{
    // Until the fresh average is in, the old one would compensate for a
    // change nobody has measured.
    if (!s.g_bAllowTempComp || s.freshTemperaturePending)
        return;
    // Equal triggers here (do_tempcomp needs more).
    if (std::abs(s.g_dLastCompTemp - s.g_dTempAvg) < s.g_dTempMax)
        return;
    // A compensation move made while the hand box shows no probe is sent but
    // never booked (neither the position nor the last compensated
    // temperature), so it would be repeated tick after tick.
    if (!s.g_bTempProbe)
        return;

    if (!s.tempAvgIsReading)
        return;
    const double d = increment(s);
    if (!std::isfinite(d))
        return;
    const std::int32_t steps = toSteps(d);

    // The direction turned: on by the backlash in the old direction and
    // back again, so the play is taken up before the compensation move.
    bool takeUp = false;
    bool lastWentInward = false;
    if (s.g_bSynchronous) {
        s.g_lDirNow = d >= 0 ? 1 : 0;
        if (s.g_bReverse)
            s.g_lDirNow = 1 - s.g_lDirNow;
        takeUp = s.g_lDirNow != s.g_lDirLast;
        lastWentInward = s.g_bReverse ? s.g_lDirLast == 1 : s.g_lDirLast != 1;
    }
    const std::int32_t b = takeUp ? s.g_lBacklashComp : 0;
    if (!withinLimits(s, steps, {steps, lastWentInward ? -qint64(b) : qint64(b)}))
        return;

    const motion::MotionUnderWay underWay(s);
    if (takeUp) {
        const bool made = lastWentInward ? compStep(s, -b) && compStep(s, b) : compStep(s, b) && compStep(s, -b);
        if (!made)
            return abandon(s);
    }
    if (!compStep(s, steps))
        return abandon(s);
    s.g_lDirLast = s.g_lDirNew;
    motion::waitUntilStopped(s);
}

void do_tempcomp(DriverState &s)
{
    log(s, QStringLiteral("Temperture API do_tempcomp: ") + QStringLiteral(" lastcomp= ") +
               text::fmt0_0(s.g_dLastCompTemp) + QStringLiteral(" avg= ") + text::fmt0_0(s.g_dTempAvg));
    if (s.g_bAllowTempComp)
        compensationPass(s);
    if (s.g_oHandBox)
        s.g_oHandBox->temp(s.g_dTempAvg);
}

} // namespace kelto
