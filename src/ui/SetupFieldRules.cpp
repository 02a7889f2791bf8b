// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SetupFieldRules.h"

#include "core/DriverState.h"
#include "core/TextFormat.h"
#include "ui/frmSetup.h"

#include <algorithm>

namespace kelto::setupfields {

namespace {

// The millisecond fields are taken as reals and stored rounded (halves to
// even): 0.4 would become a time of 0.
bool roundsBelowOne(double v) { return text::roundHalfEven(v) < 1; }

const char *const OffTime = "invalid input in OFF time, must be: 1 <= OFFtime <= 250";
const char *const MaxIncrement = "invalid input in Max Increment, must be 1000 > MaxInc > 0";

} // namespace

const std::array<Rule, 12> Rules{{
    {&frmSetup::MaxStepTF, Conversion::Integer, "36000", "invalid input in Maximum Position",
     AfterFailure::TestRejected,
     {{{[](double v, const DriverState &) { return v <= 0; }, nullptr,
        "invalid input in Maximum Position, must be > 0"}}}},

    {&frmSetup::StepTimeTF, Conversion::Integer, "73",
     "invalid input in Step Time On, must be MaxStepRate <= StepTime <= 250, now set to 73", AfterFailure::Stop,
     {{// Against the stored step-rate limit, not the one being edited.
       {[](double v, const DriverState &s) { return v < s.g_lFastModeDelay; }, nullptr,
        "Step Time On must be: MaxStepRate <= StepTime <= 250, now set to MaxStepRate",
        [](const DriverState &s) { return double(s.g_lFastModeDelay); }},
       {[](double v, const DriverState &) { return v < 1 || v > 250; }, "73",
        "invalid input in Step Time On, must be: MaxStepRate <= StepTime <= 250, now set to 73"}}}},

    {&frmSetup::phaseSelectTF, Conversion::Integer, "0", "invalid input in Phase select, 0 through ",
     AfterFailure::TestRejected,
     {{{[](double v, const DriverState &) { return v < 0 || v > 5; }, "0",
        "invalid input in Phase select, 0 through 5, 0-1-2fwd,3-4-5rev"}}}},

    {&frmSetup::StepTimeOffTF, Conversion::Real, "15", OffTime, AfterFailure::TestRejected,
     {{{[](double v, const DriverState &) { return roundsBelowOne(v) || v > 250; }, "15", OffTime}}}},

    // The step time may not be faster than this nor above 250: a limit
    // beyond 250 would refuse every later step time, and so every OK.
    {&frmSetup::FastModeDelayTF, Conversion::Real, "10",
     "invalid input in Max Step Rate time, must be: 1 <= MaxStepRate <= 250, now set to 10",
     AfterFailure::TestRejected,
     {{{[](double v, const DriverState &) { return roundsBelowOne(v) || v > 250; }, "10",
        "Invalid input in Max Step Rate time, must be: 1 <= MaxStepRate <= 250, now set to 10"}}}},

    {&frmSetup::StepSizeTF, Conversion::WholeMicrons, "10", "invalid input in StepSize", AfterFailure::TestRejected,
     {{{[](double v, const DriverState &) { return v <= 0; }, "10", "invalid input in StepSize, must be > 0"}}}},

    // A text that does not convert is tested as 0, so it fails the lower
    // bound and the operator sees the message twice.
    {&frmSetup::MaxIncTF, Conversion::Integer, "40", MaxIncrement, AfterFailure::TestZero,
     {{{[](double v, const DriverState &) { return v <= 0; }, "40", MaxIncrement},
       {[](double v, const DriverState &) { return v > 999; }, "999", MaxIncrement}}}},

    {&frmSetup::TempCurTF, Conversion::Real, nullptr, "invalid input in Current Temp", AfterFailure::Stop, {}},

    {&frmSetup::TempMaxTF, Conversion::Real, "5", "invalid input in Delta T", AfterFailure::TestRejected,
     {{{[](double v, const DriverState &) { return v <= 0; }, "5", "invalid input in Delta T, must be > 0"}}}},

    // The sample ring has slots 1 to 300 only.
    {&frmSetup::TempAvgCntTF, Conversion::Integer, nullptr, "invalid input in Temp Avg Count",
     AfterFailure::TestRejected,
     {{{[](double v, const DriverState &) { return v < 1 || v > 300; }, nullptr,
        "invalid input in Temp Avg Count, must be 1 through 300"}}}},

    {&frmSetup::BacklashCompTF, Conversion::Integer, nullptr, "invalid input in Backlash steps", AfterFailure::Stop,
     {}},

    {&frmSetup::TempStepsTF, Conversion::Integer, nullptr, "invalid input in Steps/DeltaT",
     AfterFailure::TestRejected,
     {{{[](double v, const DriverState &) { return v <= 0; }, nullptr,
        "invalid input in Steps/DeltaT, must be > 0"}}}},
}};

const Rule &ruleFor(QLineEdit *frmSetup::*field)
{
    const auto it = std::find_if(Rules.begin(), Rules.end(), [field](const Rule &r) { return r.field == field; });
    Q_ASSERT_X(it != Rules.end(), "setupfields::ruleFor", "every validated field has a rule");
    return *it;
}

} // namespace kelto::setupfields
