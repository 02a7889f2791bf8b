// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/CommandProtocol.h"

#include <QDeadlineTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace kelto {
struct DriverState;
}

// Pieces the poll cycle, both moves and the compensation share.
namespace kelto::motion {

// ":RP" after pauseMs into g_lPosition and the hand box; a reply that is
// not a position fails like a timeout.
qint32 readPosition(DriverState &s, int pauseMs);

// The motion status after pauseMs: true while the motor runs.  An idle
// reply ends whatever motion was being watched.
bool readMoving(DriverState &s, int pauseMs);

// A move command, remembered as the motion under way (heading for `target`
// when known) so that a halt can stop what it started.
void sendMove(DriverState &s, bool direction, protocol::StepMode mode, qint64 count,
              std::optional<qint32> target = std::nullopt);

// The controller has no stop command: a move of one step in the direction
// of the running one replaces what is left of it.  That step is not sent
// when it could carry the focuser past the motion's target (a motion within
// a step of it ends there by itself), nor, where the target is unknown,
// beyond the travel of an absolute focuser; it is judged from the position
// last read and the steps the motor may have made since.  True when it was
// sent.
bool sendStop(DriverState &s);

// A halt asked for by now ends the motion under way: when `running` (the
// motor runs as far as the driver knows: its last status said so, or a
// move went out since), it is stopped at once (sendStop).  True when a
// halt was taken.  The moves look at every point between two device
// exchanges, so a halt that comes during an exchange is taken as soon as
// its reply is in.
bool haltTaken(DriverState &s, bool running);

// A pause between two device exchanges of a motion, with a look for a halt
// before, during and after it: a halt asked for meanwhile ends it at once.
// True when a halt was taken.
bool pauseUnlessHalted(DriverState &s, int ms, bool running);

// The motor runs as far as the driver knows, before it has asked: a move
// command went out or motion was seen, and no idle status has come since.
bool motorMayRun(const DriverState &s);

// Polls status and position until the motor has stopped:
//   repeat: Pause 5; "S"; Pause 5; read 1; Pause 5; ":RP"; Pause 5; read 7;
//   Pause 5; while the status was "1"
// A halt seen while the motor still runs stops it (sendStop) and the wait
// goes on until the motor is idle; one seen once it has stopped has nothing
// left to stop.  Halts are looked for between every two exchanges once the
// motor has been seen to move, before that from each position read on.  Past `deadline` the wait gives up with
// DriverError (SerialTimeout).
void waitUntilStopped(DriverState &s, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

// Waits for a closed port to open again, testing it every 50 ms with events
// running so the operator can reconnect.  Gives up with DriverError
// (SerialNotOpen) when `abandon` says so or after `limit` (60 s by default).
void waitForOpenPort(DriverState &s, const std::function<bool()> &abandon);
void waitForOpenPort(DriverState &s, const std::function<bool()> &abandon, std::chrono::milliseconds limit);

// Marks a move the driver follows to its end (a client's move, a go-to, a
// compensation pass) as under way for as long as it lives (IsMoving
// reports it).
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
