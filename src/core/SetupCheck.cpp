// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SetupCheck.h"

#include "core/DriverState.h"
#include "core/MotorMotion.h"
#include "core/TextFormat.h"
#include "core/WorkRequests.h"

#include <algorithm>
#include <array>

namespace kelto {

namespace {

using setupfields::Field;

// Judges a setup without storing any of it. The present values are drawn from DriverState, and
// checkSetup lays the given entries over them, runs the numbers through the field rules and then
// tests what spans several members. The result carries values, corrections and conflicts together,
// so a caller asks accepted() before taking it. The refusal functions look instead at what the
// driver is doing at the moment. This list drives the loops over the flags: one missing here would
// be absent from their results.
constexpr std::array AllFlags{SetupFlag::Absolute,    SetupFlag::Synchronous, SetupFlag::Centigrade,
                              SetupFlag::Reverse,     SetupFlag::HalfStep,    SetupFlag::FullTorque,
                              SetupFlag::CoilsOff,    SetupFlag::AlwaysTop,   SetupFlag::AdvancedMode,
                              SetupFlag::CanTempComp, SetupFlag::CanTemp,     SetupFlag::CanStepSize,
                              SetupFlag::CanHalt,     SetupFlag::BacklashDir};

} // namespace

// Values come back unrounded, as the driver holds them; shownText does the rounding for display.
// TempCur stands for the averaged temperature, g_dTempAvg, and not for g_dTemp.
double setupNumber(const DriverState &s, Field field)
{
    switch (field) {
    case Field::MaxStep: return s.g_lMaxStep;
    case Field::StepTime: return s.g_lStepTime;
    case Field::phaseSelect: return s.g_lPhaseSelect;
    case Field::StepTimeOff: return s.g_lStepTimeOff;
    case Field::FastModeDelay: return s.g_lFastModeDelay;
    case Field::StepSize: return s.g_dStepSize;
    case Field::MaxInc: return s.g_lMaxInc;
    case Field::TempCur: return s.g_dTempAvg;
    case Field::TempMax: return s.g_dTempMax;
    case Field::TempAvgCnt: return s.g_lTempAvgSize;
    case Field::BacklashComp: return s.g_lBacklashComp;
    case Field::TempSteps: return s.g_lTempSteps;
    }
    return 0;
}

bool setupFlag(const DriverState &s, SetupFlag flag)
{
    switch (flag) {
    case SetupFlag::Absolute: return s.g_bAbsolute;
    case SetupFlag::Synchronous: return s.g_bSynchronous;
    case SetupFlag::Centigrade: return s.g_bCentigrade;
    // Fixed at false whatever g_bReverse holds, so a change that leaves Reverse out is read as not
    // reversed.
    case SetupFlag::Reverse: return false;
    case SetupFlag::HalfStep: return s.g_bHalfStep;
    case SetupFlag::FullTorque: return s.g_bFullTorque;
    case SetupFlag::CoilsOff: return s.g_bCoilsOff;
    case SetupFlag::AlwaysTop: return s.g_bAlwaysOnTop;
    case SetupFlag::AdvancedMode: return s.g_bAdvancedSetup;
    case SetupFlag::CanTempComp: return s.g_bAllowTempComp;
    case SetupFlag::CanTemp: return s.g_bCanTemp;
    case SetupFlag::CanStepSize: return s.g_bStepSizeAvail;
    case SetupFlag::CanHalt: return s.g_bCanHalt;
    case SetupFlag::BacklashDir: return s.g_bBacklashDir;
    }
    return false;
}

SetupValues setupValues(const DriverState &s)
{
    SetupValues values;
    for (const setupfields::Rule &rule : setupfields::Rules)
        if (rule.field != Field::TempCur)
            values.numbers[rule.field] = setupNumber(s, rule.field);
    for (const SetupFlag flag : AllFlags)
        values.flags[flag] = setupFlag(s, flag);
    values.sensorPresent = s.g_bCanTemp;
    return values;
}

bool setupWaitsForTheDevice(const DriverState &s) { return deviceWorkUnderWay(s); }

// Corrections alone do not refuse a setup. A StepTime of 5 under a stored limit of 10 is raised to
// 10 with a message, and still passes.
bool CheckedSetup::accepted() const
{
    return conflicts.empty() &&
           std::none_of(readings.begin(), readings.end(), [](const auto &r) { return r.second.rejected(); });
}

// The first reason that holds is the one told: another setup, then a connect, then motion.
QString setupRefusal(const DriverState &s)
{
    switch (s.setupHolder) {
    case SetupHolder::Dialog:
        return QStringLiteral("The setup dialog is open on the driver's computer: finish the setup there first.");
    case SetupHolder::Page: return QStringLiteral("Another setup is being taken: try again in a moment.");
    case SetupHolder::None: break;
    }
    if (s.connecting)
        return QStringLiteral("A connect is under way: save the setup once it has ended.");
    // A move still pending counts as motion, although the motor may not be running yet.
    if (motorRunning(s) || s.g_bPendingMove)
        return QStringLiteral("The focuser is moving: save the setup once it has stopped.");
    return QString();
}

// The position itself is still allowed: at position 20000 a maximum of 20000 passes and 19999 is
// refused. Callers rule out INVALID_ENTRY first, since -9999 would otherwise be compared like a
// real maximum.
std::optional<QString> maximumRefusal(const DriverState &s, bool absolute, qint32 maxStep)
{
    if (!absolute || maxStep >= s.g_lPosition)
        return std::nullopt;
    return QStringLiteral("invalid input in Maximum Position, must not be below the current position ") +
           text::fromInt(s.g_lPosition);
}

CheckedSetup checkSetup(const DriverState &s, const SetupChange &change)
{
    CheckedSetup checked;
    checked.resetPosition = change.resetPosition;
    for (const setupfields::Rule &rule : setupfields::Rules) {
        if (rule.field == Field::TempCur)
            continue;
        const double now = setupNumber(s, rule.field);
        const QString nowText = setupfields::shownText(rule.field, now);
        const auto given = change.numbers.find(rule.field);
        // An entry not given takes the shown text and so goes through the same tests as a typed
        // one: a stored value outside its range can reject a setup that never mentioned it.
        const QString text = given == change.numbers.end() ? nowText : given->second;
        // A text left as it was shown stands for the value itself, as in the
        // dialog: a step size of 4.7 is shown as "5" and stays 4.7.
        checked.readings[rule.field] =
            setupfields::read(rule.field, text, text == nowText ? std::optional<double>(now) : std::nullopt, s);
    }
    for (const SetupFlag flag : AllFlags) {
        const auto given = change.flags.find(flag);
        checked.flags[flag] = given == change.flags.end() ? setupFlag(s, flag) : given->second;
    }
    // Reset Position puts the position at half the new maximum, or at 0 in
    // relative mode, before the maximum is taken.
    setupfields::Reading &maxStep = checked.readings[Field::MaxStep];
    // Stands after the flags are settled, because the bound depends on the Absolute flag as this
    // setup would leave it. A maximum already rejected is passed over, so it gains no second
    // message here.
    if (!maxStep.rejected() && !checked.resetPosition) {
        // The cast fits: MaxStep is read by the Integer conversion, which yields 32-bit values.
        if (const auto refusal = maximumRefusal(s, checked.flags[SetupFlag::Absolute], qint32(maxStep.value))) {
            maxStep.corrections.push_back({std::nullopt, *refusal});
            maxStep.value = INVALID_ENTRY;
        }
    }
    // The dialog's boxes untick each other; a form sent whole can tick both.
    if (checked.flags[SetupFlag::HalfStep] && checked.flags[SetupFlag::FullTorque]) {
        const QString why = QStringLiteral("Half Step and Full Torque exclude each other: tick one of them");
        // Both flags get the reason, so it can be shown at either of them; their values stay as
        // given.
        checked.conflicts[SetupFlag::HalfStep] = why;
        checked.conflicts[SetupFlag::FullTorque] = why;
    }
    return checked;
}

} // namespace kelto
