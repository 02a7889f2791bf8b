// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

namespace kelto::test {
class SimController;
}

namespace kelto::bench {

struct HaltOutcome {
    bool stopped = false; // no motion after the bound
    double stopMs = 0;    // halt sent -> last motion seen
    qint32 position = 0;
};

// Watches the simulated motor after a halt until it has been still for a
// while or the bound has passed.
HaltOutcome watchHalt(test::SimController &sim, const QElapsedTimer &sinceHalt, int boundMs);

} // namespace kelto::bench
