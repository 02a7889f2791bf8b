// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace kelto {

struct DriverState;

// The second model's five stored focus positions, as the hand box's buttons
// use them.  Both do nothing while the port is closed, and a device that
// does not answer leaves the row as it was, without a message.
void saveStoredPosition(DriverState &s, int slot); // the current position into the slot, read back
// The device drives there by itself; the motor counts as running until the
// device reports idle, and a halt stops it on its way to the slot.
void gotoStoredPosition(DriverState &s, int slot);

// The position stored in `slot`, as ":RQn" reports it; a reply that is not
// a position fails like a timeout (DriverError, BadReply).
qint32 storedPosition(DriverState &s, int slot);
// ":Gn", and the motion it starts: from the driver's position towards
// `target`, the slot's position.
void sendGoto(DriverState &s, int slot, qint32 target);

} // namespace kelto
