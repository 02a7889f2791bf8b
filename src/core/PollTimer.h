// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kelto {

struct DriverState;

// The poll cycle's beat.
inline constexpr int PollIntervalMs = 10;

// Starts the cycle ticking every 10 ms; a cycle that was asleep wakes.
void startPollTimer(DriverState &s);

// Something was asked of the cycle (a move queued, a button pressed, a
// setting changed): a cycle asleep because nothing was pending ticks again
// at once.  A stopped cycle stays stopped.
void wakePollCycle(DriverState &s);

// Milliseconds on a clock that only goes forward, for the cycle's due times.
long long monotonicMs();

} // namespace kelto
