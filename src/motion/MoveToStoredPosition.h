// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kelto {

struct DriverState;

// A client's go-to to one of the second model's stored positions, carried
// out by the poll cycle as a client move is: the slot's position read, the
// device idle first, ":Gn" sent, and the move followed until the device
// reports idle.  A halt meanwhile stops it with a one-step move towards the
// slot, as it stops any move.
void moveToStoredPosition(DriverState &s, int slot);

} // namespace kelto
