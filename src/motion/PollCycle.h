#pragma once

#include <QObject>

namespace kelto {

struct DriverState;

// The driver's heartbeat: one PollTick per event of the hand box's 10 ms
// timer.  Sends changed settings, runs queued client moves and hand-box
// moves, evaluates temperature compensation, reads temperature and position
// about once a second and refreshes the display.
class PollCycle : public QObject {
    Q_OBJECT
public:
    // Connects itself to s.g_oPollTimer.
    explicit PollCycle(DriverState &s, QObject *parent = nullptr);

    void PollTick();

private:
    DriverState &m_s;
};

} // namespace kelto
