#include "ascom/TempComp.h"

#include "core/DriverState.h"
#include "core/TextFormat.h"
#include "motion/MoveRelative.h"
#include "ui/Traffic.h"
#include "ui/frmHandBoxT.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace kelto {

namespace {

// The average the temperature reading leaves when there is no valid reading.
constexpr double NoReading = -99.9;

// Proportional to the change, not whole multiples of g_lTempSteps.
double increment(const DriverState &s) { return (s.g_dTempAvg - s.g_dLastCompTemp) / s.g_dTempMax * s.g_lTempSteps; }

std::int32_t toSteps(double value)
{
    const double r = text::roundHalfEven(value);
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r < lo ? lo : (r > hi ? hi : r));
}

void compMove(DriverState &s, std::int32_t move)
{
    std::int32_t compFlag = 1;
    MoveRelative(s, move, compFlag);
}

// Every move of a timer compensation is a step count.  In absolute mode
// the count is handed over as the target it leads to (the move takes the
// target less the position it starts from), rather than switching the
// focuser to relative mode for the step: a client served inside the step's
// pauses would then see a relative focuser and have its Position refused.
void compStep(DriverState &s, std::int32_t count)
{
    compMove(s, s.g_bAbsolute ? s.g_lPosition + count : count);
}

void log(DriverState &s, const QString &text) { traffic::line(s, traffic::Category::Temp, text); }

// Log texts: whole numbers in plain decimal, reals in their shortest form.
QString intText(qint64 v) { return text::fromInt(v); }
QString realText(double v) { return text::fromReal(v); }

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
    if (s.g_dTempAvg == NoReading)
        return;

    const double inc = increment(s);
    if (!std::isfinite(inc))
        return;
    const std::int32_t endpoint = toSteps(s.g_lPosition + inc);
    const std::int32_t backlash = s.g_lBacklashComp;
    // Steps the backlash move took in relative mode; the final move makes
    // them up so that both modes end at the endpoint the log names.
    std::int32_t backlashTaken = 0;

    if (s.g_bSynchronous) {
        if (s.g_bBacklashDir && inc < 0) {
            log(s, QStringLiteral("Temperture Compensation backlash endpoint=") + intText(endpoint) +
                       QStringLiteral(" inc = ") + intText(backlash) + QStringLiteral(" Backup up to = ") +
                       intText(qint64(endpoint) - backlash));
            if (s.g_bTempComp) {
                if (s.g_bAbsolute) {
                    compMove(s, endpoint - backlash);
                } else {
                    compMove(s, -backlash);
                    backlashTaken = -backlash;
                }
            }
        } else if (!s.g_bBacklashDir && inc >= 0) {
            log(s, QStringLiteral("Temperture Compensation backlash endpoint = ") + intText(endpoint) +
                       QStringLiteral(" inc = ") + intText(backlash) + QStringLiteral(" Forward to = ") +
                       intText(qint64(endpoint) + backlash));
            if (s.g_bTempComp) {
                if (s.g_bAbsolute) {
                    compMove(s, endpoint + backlash);
                } else {
                    compMove(s, backlash);
                    backlashTaken = backlash;
                }
            }
        }
    }

    compMove(s, s.g_bAbsolute ? endpoint : toSteps(inc) - backlashTaken);
    log(s, QStringLiteral("Timer Temp Comp final move to ") + intText(endpoint) + QStringLiteral(" inc = ") +
               intText(toSteps(inc)));
    s.g_dLastCompTemp = s.g_dTempAvg;
}

} // namespace

void TempCompStep(DriverState &s)
{
    if (!s.g_bAllowTempComp)
        return;
    // Equal triggers here (do_tempcomp needs more).
    if (std::abs(s.g_dLastCompTemp - s.g_dTempAvg) < s.g_dTempMax)
        return;
    // A compensation move made while the hand box shows no probe is sent but
    // never booked (neither the position nor the last compensated
    // temperature), so it would be repeated tick after tick.
    if (!s.g_bTempProbe)
        return;

    if (s.g_dTempAvg == NoReading)
        return;
    const double d = increment(s);
    if (!std::isfinite(d))
        return;

    if (s.g_bSynchronous) {
        s.g_lDirNow = d >= 0 ? 1 : 0;
        if (s.g_bReverse)
            s.g_lDirNow = 1 - s.g_lDirNow;
        // The direction turned: on by the backlash in the old direction and
        // back again, so the play is taken up before the compensation move.
        if (s.g_lDirNow != s.g_lDirLast) {
            const std::int32_t b = s.g_lBacklashComp;
            const bool lastWentInward = s.g_bReverse ? s.g_lDirLast == 1 : s.g_lDirLast != 1;
            if (lastWentInward) {
                compStep(s, -b);
                compStep(s, b);
            } else {
                compStep(s, b);
                compStep(s, -b);
            }
        }
    }

    compStep(s, toSteps(d));
    s.g_lDirLast = s.g_lDirNew;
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
