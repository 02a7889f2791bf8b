// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/DriverError.h"

#include <functional>
#include <optional>

namespace kelto {

struct DriverState;

// A client's connect asked for while another connect runs waits for that
// one's outcome rather than running a whole second handshake inside its
// pauses.

// The failure a connect ended in; none when it connected.
using ConnectOutcome = std::optional<DriverError>;

// `then` runs at once when no connect is under way, else once the one under
// way has ended (at the next round of events, not inside it), with its
// outcome.
void whenNoConnectRuns(DriverState &s, std::function<void(const ConnectOutcome &ended)> then);

// The connect under way has ended: the calls that waited for it are told.
void connectEnded(DriverState &s, const ConnectOutcome &outcome);

} // namespace kelto
