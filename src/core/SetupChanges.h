// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace kelto {

struct DriverState;

// Changes of the setup made outside the setup dialog and the setup page (a
// client's own panel), which a setup of theirs does not make.  Each is
// stored at once and shown where the dialog would show it; what the device
// must learn of it reaches it through the poll cycle.

// The phase orders 0 to 2 drive the motor forward, 3 to 5 the same orders in
// reverse: reversing maps k to k + 3, and back.
bool motionReversed(qint32 phaseSelect);
qint32 phaseFor(qint32 phaseSelect, bool reversed);
// The phase order that reverses the motion, or not; the poll cycle sends a
// changed one.
void reverseMotion(DriverState &s, bool reversed);

// The settings file read again, and the settings into the driver as
// start-up reads them, shown in the windows.  A file that cannot be read, or
// a stored value that does not convert, throws, and the driver keeps the
// settings it had.
void reloadSettings(DriverState &s);

} // namespace kelto
