// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kelto {

struct DriverState;

// Shutdown: timer stopped, Position, Temp, Left and Top saved, port closed.
// Stops at its first failing step.
void SaveOnUnload(DriverState &s);
// SaveOnUnload as the hand box's unload runs it: a failure is logged and,
// with a display, shown, and the unload goes on.
void saveOnExit(DriverState &s);
void CloseSerial(DriverState &s);

} // namespace kelto
