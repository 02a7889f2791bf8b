// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QObject;

namespace kelto {

struct DriverState;

// Runs `end` (the hand box's unload, as a rule) once the driver has left
// the device alone: a queued client move is dropped and a move under way is
// halted first, since unloading closes the port beneath it.  `end` runs from
// the event loop, never inside this call, so the request that asked for the
// end (a client's disconnect) is answered first.  Nothing runs once
// `context` is gone.
void endAfterDeviceWork(DriverState &s, QObject *context, std::function<void()> end);

// Shutdown: timer stopped, Position, Temp, Left and Top saved, port closed.
// Stops at its first failing step.
void SaveOnUnload(DriverState &s);
// SaveOnUnload as the hand box's unload runs it: a failure is logged and,
// with a display, shown, and the unload goes on.
void saveOnExit(DriverState &s);
void CloseSerial(DriverState &s);

} // namespace kelto
