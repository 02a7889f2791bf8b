#pragma once

namespace kelto {

struct DriverState;

// Opens the serial link and brings driver, device and hand box into step:
// handshake, model detection, stored positions and compensation settings,
// sensor, motor parameters, position, poll timer.  The only place that
// opens the port.  Returns normally connected (port open, timer running) or
// not connected (port closed); throws DriverError after its message when
// the link failed.  Never changes g_bLinked.
void LinkDevice(DriverState &s);

} // namespace kelto
