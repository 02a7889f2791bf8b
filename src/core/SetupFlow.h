// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace kelto {

struct DriverState;
struct CheckedSetup;

// The two ways into the setup dialog: the hand box's Setup button and a
// client's SetupDialog.  Both show the dialog modally until it is left with
// valid values or cancelled, store what was accepted and ask the next tick
// to send the parameters.
//
// The dialog stops the poll cycle while it is up, so it never opens inside
// a tick or other work on the device, nor while the motor runs or a move
// waits to: a Setup pressed then is served once all that has ended.  One
// setup at a time: a client's SetupDialog while another setup is being made
// is refused with the reason.
void SetupFromHandBox(DriverState &s);
void SetupFromClient(DriverState &s);

// Takes an accepted setup as the hand box's setup takes the dialog's values
// (every key stored, in the same order) and ends it as that one ends: the
// hand box refreshed and shown, the parameters pushed on the next tick.  A
// key that cannot be written is shown to the operator and thrown on.
void SetupFromPage(DriverState &s, const CheckedSetup &setup);

// Rules of the setup that any way of editing the settings keeps (the
// maximum position's is one of the checks, core/SetupCheck.h).

// Reset Position: 0 for a relative focuser, otherwise half the maximum
// position as entered (halves to even); a maximum that is no number, or
// none that fits, leaves the position alone.  Only a position set this way
// reaches the device's counter, with the push at the end of the setup; any
// other end of a setup leaves the counter as the device keeps it.
void resetPositionInSetup(DriverState &s, bool absolute, const QString &maxStepText);

} // namespace kelto
