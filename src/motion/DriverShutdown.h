// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QObject;

namespace kelto {

struct DriverState;

// The one way the driver ends, whatever asks for it: the hand box's close
// box, SIGTERM or SIGHUP, the last client of a process started for clients.
// In this order: a setup dialog that is up is left as by Cancel; nothing
// queued starts any more; a move under way is halted and awaited; a motor
// still running is stopped and the position it came to is read from the
// device; then the hand box unloads (the settings, that position among them,
// saved, the port closed) and `then` runs.
//
// The end comes from the event loop, never inside this call, so the request
// that asked for it is answered first; and within about 5 s, whatever the
// device does and whatever dialog waits for an answer nobody gives.  Asked
// again meanwhile, it does nothing more.  Nothing runs once `context` is
// gone.
void shutDown(DriverState &s, QObject *context, std::function<void()> then = {});

} // namespace kelto
