// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kelto {

struct DriverState;

// Opens the serial link and brings driver, device and hand box into step:
// handshake, model detection, stored positions and compensation settings,
// sensor, motor parameters, position, poll timer.  The only place that
// opens the port.  Returns only connected (port open, timer running); every
// other end throws DriverError with the port closed and the connect box
// free: a failure after its message (marked told), a refused handshake
// (HandshakeRefused, nothing shown), the bad-position recovery
// (PositionReset, told), or a connect asked for while one runs
// (ConnectUnderWay, nothing changed).  Never changes g_bLinked.
void LinkDevice(DriverState &s);

} // namespace kelto
