// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

class QLineEdit;

namespace kelto {

struct DriverState;
class frmSetup;

// How the setup dialog's numeric properties read their fields: the
// conversion, what a text that does not convert brings about, and the tests
// the value then goes through, in order.  One reader (frmSetup) applies a
// rule; every message the operator sees on a bad entry is written here.
// A rejected entry reads as -9999.
namespace setupfields {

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

// One test and what a failing value brings about, in this order: the
// field's corrective text, the message, the value.
struct Check {
    bool (*fails)(double value, const DriverState &s) = nullptr; // null: no test
    const char *fieldText = nullptr; // null: the field keeps its text
    const char *message = nullptr;
    double (*replacement)(const DriverState &s) = nullptr; // null: the entry is rejected
};

struct Rule {
    QLineEdit *frmSetup::*field;
    Conversion conversion;
    const char *failedFieldText; // null: the field keeps its text
    const char *failedMessage;
    AfterFailure afterFailure;
    std::array<Check, 2> checks;
};

// One rule for each numeric property, found by its field.
extern const std::array<Rule, 12> Rules;
const Rule &ruleFor(QLineEdit *frmSetup::*field);

} // namespace setupfields
} // namespace kelto
