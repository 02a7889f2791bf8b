// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DriverProcess.h"
#include "support/SimController.h"

#include <QTemporaryDir>

namespace kelto::bench {

// What the benchmarks that move the focuser start from: a simulated second
// model at a speed-up, and the driver program on its terminal with
// throwaway settings for an absolute focuser (Absolute "True").
struct DriverOnSim {
    explicit DriverOnSim(const QString &speedUp);

    // Prepares the settings and starts the driver; false, telling on stderr
    // why, when the simulator or the driver did not come up.
    bool start(const char *bench);

    // `steps` away from `from`: upwards while that stays within MaxStep,
    // else downwards, no further than 0.
    qint32 targetFrom(qint32 from, int steps) const;

    test::SimController sim;
    QTemporaryDir config;
    DriverProcess driver;
    int maxStep = 0;
};

} // namespace kelto::bench
