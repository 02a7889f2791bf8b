// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kelto {

struct DriverState;

// Brings the hand box's sensor boxes, position and temperature in line with
// the driver state.
void RefreshHandBox(DriverState &s);

} // namespace kelto
