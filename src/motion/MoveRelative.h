#pragma once

#include <cstdint>

namespace kelto {

struct DriverState;

// One move command: waits until the device is idle, sends the move, and
// adds it to g_lPosition without waiting for the motion to end.  `move` is
// a target position in absolute mode, a signed step count in relative mode.
// compFlag is 1 for temperature-compensation moves, 0 otherwise.  A
// released continuous hand-box button cuts a waiting move short.
void MoveRelative(DriverState &s, std::int32_t move, std::int32_t &compFlag);

} // namespace kelto
