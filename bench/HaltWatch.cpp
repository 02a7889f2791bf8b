// SPDX-License-Identifier: GPL-3.0-or-later
#include "HaltWatch.h"

#include "support/SimController.h"

#include <chrono>
#include <thread>

namespace kelto::bench {

// Polls the simulator about every 2 ms and takes the motor as stopped once neither its moving flag
// nor its position has shown motion for SettleMs. The stop time is the last look that saw motion,
// so the settling wait is not counted in it.
HaltOutcome watchHalt(test::SimController &sim, const QElapsedTimer &sinceHalt, int boundMs)
{
    constexpr int SettleMs = 100;
    HaltOutcome out;
    double lastMotionMs = 0;
    qint32 lastPosition = sim.position();
    for (;;) {
        const auto state = sim.state();
        const double now = double(sinceHalt.nsecsElapsed()) / 1e6;
        const qint32 position = state.value("position").toInt();
        if (state.value("moving") != QLatin1String("0") || position != lastPosition)
            lastMotionMs = now;
        lastPosition = position;
        if (now - lastMotionMs >= SettleMs) {
            out.stopped = lastMotionMs <= boundMs;
            break;
        }
        // With a bound of 3000 ms, motion still seen after 3100 ms ends the watch.
        if (now > boundMs + SettleMs)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    out.stopMs = lastMotionMs;
    out.position = lastPosition;
    return out;
}

} // namespace kelto::bench
