// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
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
    void tick();
    void endTickAfter(const class DriverError &e);
    // Starts the timer for the next tick: in 10 ms while something is
    // pending, otherwise asleep until the once-a-second reads are due.
    void scheduleNextTick(std::int32_t held);
    void catchUpAfterSleep();

    DriverState &m_s;
    CompensationStep m_compensationStep;
    // The cycle slept from this poll count, since this time.
    bool m_asleep = false;
    std::int16_t m_sleptFrom = 0;
    int m_sleepInterval = 0;
    QElapsedTimer m_sleepClock;
};

} // namespace kelto
