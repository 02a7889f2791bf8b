// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/SetupFieldRules.h"

#include <QString>

#include <map>

namespace kelto {

struct DriverState;

// The two ways into the setup dialog: the hand box's Setup button and a
// client's SetupDialog.  Both show the dialog modally until it is left with
// valid values or cancelled, store what was accepted and ask the next tick
// to send the parameters.  Neither opens the dialog while a setup from the
// setup page is being taken.
void SetupFromHandBox(DriverState &s);
void SetupFromClient(DriverState &s);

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

// What keeps a setup from being taken now (the dialog in use, a move or a
// connect under way), as the operator is told; empty when nothing does.
QString setupRefusal(const DriverState &s);

// Reads every member of `change`, the ones not given as they stand now;
// changes nothing.
CheckedSetup checkSetup(const DriverState &s, const SetupChange &change);

// Takes an accepted setup as the hand box's setup takes the dialog's values
// (every key stored, in the same order) and ends it as that one ends: the
// hand box refreshed and shown, the parameters pushed on the next tick.  A
// key that cannot be written is shown to the operator and thrown on.
void SetupFromPage(DriverState &s, const CheckedSetup &setup);

// Reset Position: 0 in relative mode, else half the maximum position as typed
// (halves to even).  A maximum that is no number, or none that fits, leaves
// the position as it is.  Nothing is sent: the push at the end of the setup
// sends the position.
void ResetPosition(DriverState &s, bool relative, const QString &maxStepText);

} // namespace kelto
