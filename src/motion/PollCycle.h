// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PollTimer.h"

#include <QObject>

#include <cstdint>
#include <functional>

namespace kelto {

struct DriverState;

// The driver's heartbeat: one PollTick per event of the hand box's 10 ms
// timer.  Sends changed settings, runs queued client moves and hand-box
// moves, evaluates temperature compensation, reads temperature and position
// about once a second and refreshes the display.
//
// A tick never runs inside another: anything served in a tick's pauses that
// starts the timer (a connect, the end of a setup) only has it fire into a
// tick that returns at once; the running tick starts the timer again at its
// own end.
//
// While nothing is pending (no queued move, no halt, no button or key held,
// no spacing countdown, no setting to send, no fresh reading due) the cycle
// sleeps until the tick that reads temperature and position, so an idle
// driver costs next to nothing; those reads come as often as ever, and
// anything asked of the cycle wakes it at once (wakePollCycle).
//
// The tick counts (the spacing countdown after a client move, the ticks to
// the once-a-second reads) run on the monotonic clock: a tick counts for
// the 10 ms beats that have passed since the last beat it counted, at
// least one, so a timer that fires late, a tick that takes long or a sleep
// does not stretch them.
class PollCycle : public QObject {
    Q_OBJECT
public:
    // The client-side temperature compensation's step, run on every tick
    // while a probe is present.
    using CompensationStep = std::function<void(DriverState &)>;

    // Connects itself to s.g_oPollTimer.
    PollCycle(DriverState &s, CompensationStep compensationStep, QObject *parent = nullptr);

    void PollTick();

private:
    // Beats of 10 ms counted on the monotonic clock.
    class Beats {
    public:
        // Counting starts afresh from `now`.
        void countFrom(qint64 now) { m_countedTo = now; }
        // The beats passed since the last one counted, at least one.
        qint64 count(qint64 now);
        // When `beats` more will have passed.
        qint64 dueIn(qint64 beats, qint64 now) const { return m_countedTo + beats * PollIntervalMs - now; }

    private:
        qint64 m_countedTo = 0;
    };

    void tick();
    void endTickAfter(const class DriverError &e);
    // The queued client move, spaced from the one before.
    void serveQueuedMove(qint64 now);
    // Starts the timer for the next tick: in 10 ms while something is
    // pending, otherwise asleep until the once-a-second reads are due.
    void scheduleNextTick(std::int32_t held);

    DriverState &m_s;
    CompensationStep m_compensationStep;
    Beats m_readBeats;
    Beats m_spacingBeats;
    // The timer starts seen by the cycle: a start by anyone else (a
    // connect, the end of a setup) begins the beat afresh.
    bool m_counting = false;
    unsigned m_seenStarts = 0;
};

} // namespace kelto
