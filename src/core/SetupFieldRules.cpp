// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SetupFieldRules.h"

#include "core/DriverState.h"
#include "core/SettingsSchema.h"
#include "core/TextFormat.h"

#include <algorithm>
#include <cmath>

namespace kelto::setupfields {

namespace {

namespace st = settings;

// The millisecond fields are taken as reals and stored rounded (halves to
// even): 0.4 would become a time of 0.
bool roundsBelowOne(double v) { return text::roundHalfEven(v) < 1; }

// Shared by the failed conversion and the range tests of a rule, so both ways of going wrong give
// the same message.
const char *const OffTime = "invalid input in OFF time, must be: 1 <= OFFtime <= 250";
const char *const MaxIncrement = "invalid input in Max Increment, must be 1000 > MaxInc > 0";

// No value means that the text does not convert. Integer fields leave `shown` aside, because their
// text already holds the whole number and reading it back loses nothing.
std::optional<double> convert(Conversion conversion, const QString &text, std::optional<double> shown)
{
    switch (conversion) {
    case Conversion::Integer: {
        const auto converted = text::toInt32(text);
        return converted ? std::optional<double>(*converted) : std::nullopt;
    }
    // A field still showing its value is not parsed, so a TempMax of 2.345 shown with two decimals
    // keeps its third.
    case Conversion::Real: return shown ? shown : text::toReal(text);
    case Conversion::WholeMicrons: {
        // Whole microns, as the field shows them, for a value typed; the
        // stored value as it was while the field still shows it.
        if (shown)
            return shown;
        const auto converted = text::toReal(text);
        // Halves go away from zero: 4.5 typed becomes 5. A typed 0.4 becomes 0, which the StepSize
        // test then rejects.
        return converted ? std::optional<double>(std::round(*converted)) : std::nullopt;
    }
    }
    return std::nullopt;
}

} // namespace

// clang-format off
const std::array<Rule, 12> Rules{{
    {Field::MaxStep, &st::MaxStep, Conversion::Integer, Shown::Whole, "36000", "invalid input in Maximum Position",
     AfterFailure::TestRejected,
     {{{[](double v, const DriverState &) { return v <= 0; }, nullptr,
        "invalid input in Maximum Position, must be > 0"}}}},

    {Field::StepTime, &st::StepTime, Conversion::Integer, Shown::Whole, "73",
     "invalid input in Step Time On, must be MaxStepRate <= StepTime <= 250, now set to 73", AfterFailure::Stop,
     {{// Against the stored step-rate limit, not the one being edited.
       {[](double v, const DriverState &s) { return v < s.g_lFastModeDelay; }, nullptr,
        "Step Time On must be: MaxStepRate <= StepTime <= 250, now set to MaxStepRate",
        [](const DriverState &s) { return double(s.g_lFastModeDelay); }},
       {[](double v, const DriverState &) { return v < 1 || v > 250; }, "73",
        "invalid input in Step Time On, must be: MaxStepRate <= StepTime <= 250, now set to 73"}}}},

    {Field::phaseSelect, &st::phaseSelect, Conversion::Integer, Shown::Whole, "0",
     "invalid input in Phase select, 0 through ", AfterFailure::TestRejected,
     {{{[](double v, const DriverState &) { return v < 0 || v > 5; }, "0",
        "invalid input in Phase select, 0 through 5, 0-1-2fwd,3-4-5rev"}}}},

    {Field::StepTimeOff, &st::StepTimeOff, Conversion::Real, Shown::Rounded, "15", OffTime,
     AfterFailure::TestRejected,
     {{{[](double v, const DriverState &) { return roundsBelowOne(v) || v > 250; }, "15", OffTime}}}},

    // The step time may not be faster than this nor above 250: a limit
    // beyond 250 would refuse every later step time, and so every OK.
    {Field::FastModeDelay, &st::FastModeDelay, Conversion::Real, Shown::Rounded, "10",
     "invalid input in Max Step Rate time, must be: 1 <= MaxStepRate <= 250, now set to 10",
     AfterFailure::TestRejected,
     {{{[](double v, const DriverState &) { return roundsBelowOne(v) || v > 250; }, "10",
        "Invalid input in Max Step Rate time, must be: 1 <= MaxStepRate <= 250, now set to 10"}}}},

    {Field::StepSize, &st::StepSize, Conversion::WholeMicrons, Shown::Rounded, "10", "invalid input in StepSize",
     AfterFailure::TestRejected,
     {{{[](double v, const DriverState &) { return v <= 0; }, "10", "invalid input in StepSize, must be > 0"}}}},

    // A text that does not convert is tested as 0, so it fails the lower
    // bound and the operator sees the message twice.
    {Field::MaxInc, &st::MaxInc, Conversion::Integer, Shown::Whole, "40", MaxIncrement, AfterFailure::TestZero,
     {{{[](double v, const DriverState &) { return v <= 0; }, "40", MaxIncrement},
       {[](double v, const DriverState &) { return v > 999; }, "999", MaxIncrement}}}},

    {Field::TempCur, nullptr, Conversion::Real, Shown::OneDecimal, nullptr, "invalid input in Current Temp",
     AfterFailure::Stop, {}},

    {Field::TempMax, &st::TempMax, Conversion::Real, Shown::TwoDecimals, "5", "invalid input in Delta T",
     AfterFailure::TestRejected,
     {{{[](double v, const DriverState &) { return v <= 0; }, "5", "invalid input in Delta T, must be > 0"}}}},

    // The sample ring has slots 1 to 300 only.
    {Field::TempAvgCnt, &st::TempAvgCnt, Conversion::Integer, Shown::Whole, nullptr,
     "invalid input in Temp Avg Count", AfterFailure::TestRejected,
     {{{[](double v, const DriverState &) { return v < 1 || v > 300; }, nullptr,
        "invalid input in Temp Avg Count, must be 1 through 300"}}}},

    {Field::BacklashComp, &st::BacklashComp, Conversion::Integer, Shown::Whole, nullptr,
     "invalid input in Backlash steps", AfterFailure::Stop, {}},

    {Field::TempSteps, &st::TempSteps, Conversion::Integer, Shown::Whole, nullptr, "invalid input in Steps/DeltaT",
     AfterFailure::TestRejected,
     {{{[](double v, const DriverState &) { return v <= 0; }, nullptr,
        "invalid input in Steps/DeltaT, must be > 0"}}}},
}};
// clang-format on

const Rule &ruleFor(Field field)
{
    // The search goes by field, so the rows of the table may stand in any order. A new Field value
    // needs a row of its own: the assertion is the only check before the iterator is dereferenced.
    const auto it = std::find_if(Rules.begin(), Rules.end(), [field](const Rule &r) { return r.field == field; });
    Q_ASSERT_X(it != Rules.end(), "setupfields::ruleFor", "every numeric member has a rule");
    return *it;
}

// An exact comparison of doubles works here because the marker is stored as it is, with no
// arithmetic that could round it.
bool Reading::rejected() const { return value == INVALID_ENTRY; }

QString Reading::fieldText(const QString &typed) const
{
    QString text = typed;
    // Runs to the end so that the last text wins; a correction without a text does not take back
    // an earlier one.
    for (const Correction &c : corrections)
        if (c.fieldText)
            text = *c.fieldText;
    return text;
}

// Converts the text, then passes the value through the rule's tests in order, each seeing what the
// one before left. The driver's state is only read, as the source of limits. A MaxInc of 1500
// passes the first test and fails the second: the correction offers "999" for the field, yet the
// reading itself is INVALID_ENTRY, so the operator has to confirm the new text with another read.
Reading read(Field field, const QString &text, std::optional<double> shown, const DriverState &s)
{
    const Rule &rule = ruleFor(field);
    Reading reading;
    const auto correct = [&reading](const char *fieldText, const char *message) {
        reading.corrections.push_back(
            {fieldText ? std::optional<QString>(QString::fromLatin1(fieldText)) : std::nullopt,
             message ? QString::fromLatin1(message) : QString()});
    };

    const std::optional<double> converted = convert(rule.conversion, text, shown);
    double value = 0;
    bool rejected = false;
    if (converted) {
        value = *converted;
    } else {
        correct(rule.failedFieldText, rule.failedMessage);
        // Without this return, a StepTime text that does not convert would go on as -9999, fall
        // below a limit of 10 and gain a second correction.
        if (rule.afterFailure == AfterFailure::Stop) {
            reading.value = INVALID_ENTRY;
            return reading;
        }
        rejected = true;
        // With the present rules, -9999 fails a test as well, so a phaseSelect of "abc" collects
        // two corrections: the failed conversion's and the range test's.
        value = rule.afterFailure == AfterFailure::TestZero ? 0 : INVALID_ENTRY;
    }
    for (const Check &check : rule.checks) {
        // A rule with fewer than two tests leaves the other slots with a null `fails`, which are
        // skipped.
        if (!check.fails || !check.fails(value, s))
            continue;
        correct(check.fieldText, check.message);
        if (check.replacement) {
            // The replacement still faces the tests that follow. With a limit of 10, a StepTime of
            // 5 becomes 10 and passes the range test; with a limit of 300 it would become 300 and
            // be rejected there.
            value = check.replacement(s);
        } else {
            value = INVALID_ENTRY;
            rejected = true;
        }
    }
    // The flag outlasts the tests, so neither a 0 that passes them nor a replacement can turn a
    // text that failed to convert into an accepted value.
    reading.value = rejected ? INVALID_ENTRY : value;
    return reading;
}

// checkSetup compares an entry with this text, character for character, to tell an untouched field
// from a typed one. A change of format here therefore also changes which entries keep their
// unrounded value.
QString shownText(Field field, double value)
{
    switch (ruleFor(field).shown) {
    case Shown::Whole: return text::fromInt(qint64(value));
    case Shown::Rounded: return text::fmt0(value);
    case Shown::OneDecimal: return text::fmt0_0(value);
    case Shown::TwoDecimals: return text::fmt0_00(value);
    }
    return QString();
}

} // namespace kelto::setupfields
