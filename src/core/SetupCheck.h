// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/SetupFieldRules.h"

#include <QString>

#include <map>
#include <optional>

// A setup judged before it is taken: its members as they stand and as a
// setup sent whole would leave them, read by the setup's own rules, and
// what keeps a setup from being taken at all.
namespace kelto {

struct DriverState;

// The setup's two-valued members, as the dialog's options and boxes carry
// them.
enum class SetupFlag {
    Absolute,
    Synchronous,
    Centigrade,
    Reverse,
    HalfStep,
    FullTorque,
    CoilsOff,
    AlwaysTop,
    AdvancedMode,
    CanTempComp,
    CanTemp,
    CanStepSize,
    CanHalt,
    BacklashDir,
};

// A setup sent whole from the setup page: the entries it gives, each number
// as typed; a member it does not give keeps its value.
struct SetupChange {
    std::map<setupfields::Field, QString> numbers;
    std::map<SetupFlag, bool> flags;
    bool resetPosition = false;
};

// Every member of such a setup as it would be taken: each number read by
// the dialog's own rules (the current temperature aside, which a setup from
// the page leaves alone), with what the reading corrected and said.
struct CheckedSetup {
    std::map<setupfields::Field, setupfields::Reading> readings;
    std::map<SetupFlag, bool> flags;
    bool resetPosition = false;
    // Members given that cannot stand together, with why.
    std::map<SetupFlag, QString> conflicts;

    // Nothing refused: the setup may be taken whole.
    bool accepted() const;
};

// A member's value now, as the hand box's setup fills the dialog with it
// (it never reverses; the sensor box shows what the detection found).
double setupNumber(const DriverState &s, setupfields::Field field);
bool setupFlag(const DriverState &s, SetupFlag flag);

// Every member as it stands now (the current temperature aside), and
// whether a sensor was found, which the temperature's members wait for.
struct SetupValues {
    std::map<setupfields::Field, double> numbers;
    std::map<SetupFlag, bool> flags;
    bool sensorPresent = false;
};
SetupValues setupValues(const DriverState &s);

// An absolute focuser's new maximum position may not lie below where the
// focuser stands: the position would have to be clamped to it, and the
// clamp would rewrite the device's counter without any motion.  The text
// that refuses such a maximum, or none.
std::optional<QString> maximumRefusal(const DriverState &s, bool absolute, qint32 maxStep);

// What keeps a setup from being taken now (the dialog in use, a move or a
// connect under way), as the operator is told; empty when nothing does.
QString setupRefusal(const DriverState &s);

// The driver works on the device now (a tick, an exchange, a client's own
// sequence of moves): a setup that nothing refuses is taken once it is done.
bool setupWaitsForTheDevice(const DriverState &s);

// Reads every member of `change`, the ones not given as they stand now;
// changes nothing.
CheckedSetup checkSetup(const DriverState &s, const SetupChange &change);

} // namespace kelto
