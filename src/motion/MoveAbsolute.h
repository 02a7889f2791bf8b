// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace kelto {

struct DriverState;

// Executes a queued client move in commands of at most 999 steps, waiting
// for the device to be idle before each one and honouring a halt request;
// returns when the device has stopped.
void MoveAbsolute(DriverState &s, std::int32_t target);

} // namespace kelto
