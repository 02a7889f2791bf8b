// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace kelto {

struct DriverState;

namespace settings {
struct Setting;
}

// How the setup's numeric entries are read: the conversion of the text, what
// a text that does not convert brings about, and the tests the value then
// goes through, in order.  The setup dialog and the setup page both read
// their fields by this one table; every message the operator sees on a bad
// entry is written here.  A rejected entry reads as -9999 (INVALID_ENTRY).
namespace setupfields {

// The numeric members of the setup, named as the dialog's properties.
enum class Field {
    MaxStep,
    StepTime,
    phaseSelect,
    StepTimeOff,
    FastModeDelay,
    StepSize,
    MaxInc,
    TempCur,
    TempMax,
    TempAvgCnt,
    BacklashComp,
    TempSteps,
};

enum class Conversion {
    Integer,      // to a 32-bit integer, fractions rounded half to even
    Real,         // to a double
    WholeMicrons, // a double; a typed value is taken to whole microns
};

// After a failed conversion, what the tests see.
enum class AfterFailure {
    TestRejected, // the rejection value, -9999
    TestZero,     // 0, so the lower bound fails as well; the read still rejects
    Stop,         // no tests: the read rejects at once
};

// How a value is written into its field.
enum class Shown {
    Whole,       // "0" of an integer
    Rounded,     // "0": a real rounded to a whole number, halves away from zero
    OneDecimal,  // "0.0"
    TwoDecimals, // "0.00"
};

// One test and what a failing value brings about, in this order: the
// field's corrective text, the message, the value.
struct Check {
    bool (*fails)(double value, const DriverState &s) = nullptr; // null: no test
    const char *fieldText = nullptr;                             // null: the field keeps its text
    const char *message = nullptr;
    double (*replacement)(const DriverState &s) = nullptr; // null: the entry is rejected
};

struct Rule {
    Field field;
    const settings::Setting *setting; // where the value is kept; null for the current temperature
    Conversion conversion;
    Shown shown;
    const char *failedFieldText; // null: the field keeps its text
    const char *failedMessage;
    AfterFailure afterFailure;
    std::array<Check, 2> checks;
};

// One rule for each numeric member.
extern const std::array<Rule, 12> Rules;
const Rule &ruleFor(Field field);

// What a read did to the field, in order: the new text (none: the field
// keeps its text), then the message (empty: none).
struct Correction {
    std::optional<QString> fieldText;
    QString message;
};

struct Reading {
    double value = 0; // INVALID_ENTRY for an entry that cannot be taken
    std::vector<Correction> corrections;

    // -9999 typed in is a rejection too, and a silent one.
    bool rejected() const;
    // The text the field shows after the read: the last correction's, else `typed`.
    QString fieldText(const QString &typed) const;
};

// Reads a field's text by its rule.  `shown`: the field still holds the text
// a write of this value put there, so a real shown rounded reads as the value
// itself ("5" standing for a step size of 4.7).
Reading read(Field field, const QString &text, std::optional<double> shown, const DriverState &s);

// The text a write of `value` puts into the field:
//   MaxStep 36000 -> "36000", StepSize 4.7 -> "5", TempCur -5.24 -> "-5.2", TempMax 5 -> "5.00"
QString shownText(Field field, double value);

} // namespace setupfields
} // namespace kelto
