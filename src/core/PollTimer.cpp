// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PollTimer.h"

#include "core/DriverState.h"

#include <QElapsedTimer>
#include <QTimer>

namespace kelto {

void startPollTimer(DriverState &s)
{
    if (!s.g_oPollTimer)
        return;
    s.g_oPollTimer->setInterval(PollIntervalMs);
    s.g_oPollTimer->start();
    ++s.pollTimerStarts;
}

void wakePollCycle(DriverState &s)
{
    QTimer *timer = s.g_oPollTimer;
    // An interval of 10 ms or less is already awake, which includes the 0 set below by an earlier
    // wake.
    if (!timer || !timer->isActive() || timer->interval() <= PollIntervalMs)
        return;
    // This also sets the interval to 0, which stays until it is set again.
    timer->start(0);
}

long long monotonicMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

} // namespace kelto
