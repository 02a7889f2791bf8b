// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kelto {

struct DriverState;

// The second model's five stored focus positions.  Both do nothing while
// the port is closed, and a device that does not answer leaves the row as
// it was, without a message.
void saveStoredPosition(DriverState &s, int slot); // the current position into the slot, read back
void gotoStoredPosition(DriverState &s, int slot); // the device drives there by itself

} // namespace kelto
