#pragma once

#include <QObject>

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
class PollCycle : public QObject {
    Q_OBJECT
public:
    // Connects itself to s.g_oPollTimer.
    explicit PollCycle(DriverState &s, QObject *parent = nullptr);

    void PollTick();

private:
    void tick();
    void endTickAfter(const class DriverError &e);

    DriverState &m_s;
    bool m_inTick = false;
};

} // namespace kelto
