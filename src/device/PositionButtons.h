// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kelto {

struct DriverState;

// The hand box's second-model controls: stored positions and the internal
// temperature compensation panel.  The position fields only ever display.
void EnablePositionButtons(DriverState &s);
void DisablePositionButtons(DriverState &s);

} // namespace kelto
