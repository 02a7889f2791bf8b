// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/CommandProtocol.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace kelto {
struct DriverState;
}

// Pieces the poll cycle, both moves and the compensation share.
namespace kelto::motion {

// ":RP" after pauseMs into g_lPosition and the hand box; a reply that is
// not a position fails like a timeout.
qint32 readPosition(DriverState &s, int pauseMs);

// The motion status after pauseMs: true while the motor runs.
bool readMoving(DriverState &s, int pauseMs);

// A move command, remembered as the last one sent so that a halt can stop
// what it started.
void sendMove(DriverState &s, bool direction, protocol::StepMode mode, qint64 count);

// The controller has no stop command: a move of one step in the direction
// of the running one replaces what is left of it.
void sendStop(DriverState &s);

// Polls status and position until the motor has stopped:
//   repeat: Pause 5; "S"; Pause 5; read 1; Pause 5; ":RP"; Pause 5; read 7;
//   Pause 5; while the status was "1"
// A halt seen meanwhile runs `onHalt` (by default sendStop) and the wait
// goes on until the motor is idle.
void waitUntilStopped(DriverState &s, const std::function<void()> &onHalt = {});

// Waits for a closed port to open again, testing it every 50 ms with events
// running so the operator can reconnect.  Gives up with DriverError
// (SerialNotOpen) when `abandon` says so or after `limit` (60 s by default).
void waitForOpenPort(DriverState &s, const std::function<bool()> &abandon);
void waitForOpenPort(DriverState &s, const std::function<bool()> &abandon, std::chrono::milliseconds limit);

// Marks a client or compensation move as under way for as long as it lives
// (IsMoving reports it).
class MotionUnderWay {
public:
    explicit MotionUnderWay(DriverState &s);
    ~MotionUnderWay();
    MotionUnderWay(const MotionUnderWay &) = delete;
    MotionUnderWay &operator=(const MotionUnderWay &) = delete;

private:
    DriverState &m_s;
    bool m_outer;
};

// Keeps poll ticks from running while a client's own device operation runs
// outside a tick (a compensation pass asked for by a client): a tick in its
// pauses would put its own moves between the operation's.
class TicksHeld {
public:
    explicit TicksHeld(DriverState &s);
    ~TicksHeld();
    TicksHeld(const TicksHeld &) = delete;
    TicksHeld &operator=(const TicksHeld &) = delete;

private:
    DriverState &m_s;
};

} // namespace kelto::motion
