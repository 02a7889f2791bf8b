// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/SetupCheck.h"

#include <QString>

namespace kelto {

struct DriverState;

// The two ways into the setup dialog: the hand box's Setup button and a
// client's SetupDialog.  Both show the dialog modally until it is left with
// valid values or cancelled, store what was accepted and ask the next tick
// to send the parameters.  Neither opens the dialog while a setup from the
// setup page is being taken.
void SetupFromHandBox(DriverState &s);
void SetupFromClient(DriverState &s);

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
