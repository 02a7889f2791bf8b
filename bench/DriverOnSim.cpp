// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriverOnSim.h"

#include <algorithm>
#include <cstdio>

namespace kelto::bench {

// Writes the settings before the driver starts and keeps the MaxStep read back from them, which
// targetFrom() needs to choose a direction.
DriverOnSim::DriverOnSim(const QString &speedUp)
    : sim(2, {QStringLiteral("--speed"), speedUp}), driver(config.path(), sim.devicePath())
{
}

bool DriverOnSim::start(const char *bench)
{
    if (!sim.isRunning()) {
        std::fprintf(stderr, "%s: the simulator did not start\n", bench);
        return false;
    }
    prepareSettings(config.path(), {{QStringLiteral("Absolute"), QStringLiteral("True")}});
    maxStep = storedSetting(config.path(), QStringLiteral("MaxStep")).toInt();
    return driver.startOrReport(bench);
}

qint32 DriverOnSim::targetFrom(qint32 from, int steps) const
{
    // With maxStep 7000 and 3000 steps, a start at 5000 would end at 8000, so the move goes down
    // to 2000.
    return from + steps <= maxStep ? from + steps : std::max(0, from - steps);
}

} // namespace kelto::bench
