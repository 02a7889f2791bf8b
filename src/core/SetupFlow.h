// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace kelto {

struct DriverState;

// The two ways into the setup dialog: the hand box's Setup button and a
// client's SetupDialog.  Both show the dialog modally until it is left with
// valid values or cancelled, store what was accepted and ask the next tick
// to send the parameters.
//
// The dialog stops the poll cycle while it is up, so it never opens inside
// a tick or other work on the device, nor while the motor runs or a move
// waits to: a Setup pressed then is served once all that has ended.
void SetupFromHandBox(DriverState &s);
void SetupFromClient(DriverState &s);

// Rules of the setup that any way of editing the settings keeps.

// Reset Position: 0 for a relative focuser, otherwise half the maximum
// position as entered (halves to even); a maximum that is no number, or
// none that fits, leaves the position alone.  Only a position set this way
// reaches the device's counter, with the push at the end of the setup; any
// other end of a setup leaves the counter as the device keeps it.
void resetPositionInSetup(DriverState &s, bool absolute, const QString &maxStepText);

// An absolute focuser's new maximum position may not lie below where the
// focuser stands: the position would have to be clamped to it, and the
// clamp would rewrite the device's counter without any motion.  The text
// that refuses such a maximum, or none.
std::optional<QString> maximumRefusal(const DriverState &s, bool absolute, qint32 maxStep);

} // namespace kelto
