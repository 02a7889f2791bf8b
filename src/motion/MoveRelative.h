// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace kelto {

struct DriverState;

// How a relative move ended: its command sent, or cut short before that
// because the operator let go of a hand-box button or a halt was asked for
// while the previous motion still ran (a one-step move then stopped it).
enum class MoveEnd { Sent, Stopped };

// One move command: waits until the device is idle, sends the move, and
// adds it to g_lPosition without waiting for the motion to end.  `move` is
// a target position in absolute mode, a signed step count in relative mode.
// compFlag is 1 for temperature-compensation moves, 0 otherwise.
MoveEnd MoveRelative(DriverState &s, std::int32_t move, std::int32_t &compFlag);

} // namespace kelto
