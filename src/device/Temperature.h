// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kelto {

struct DriverState;

// A fresh temperature reading that restarts the average: every used sample
// slot gets the same reading.  About 1.1 s when the port is open; with the
// port closed the average becomes the no-reading marker.
void ReadTemperature(DriverState &s);

// The connect's sensor check: ":RT" once.  "-888", or a reading outside
// what a sensor measures, is no sensor; a reading is a sensor once its
// fresh reading (ReadTemperature's) is in too.  A reply that does not
// convert, or none, loses the link (the failure is thrown).
void detectSensor(DriverState &s);

// ReadTemperature without holding the caller for its 1.1 s wait: the fresh
// reading is taken by the poll cycle once the wait is over
// (serveFreshTemperature); until then the previous average stands.  With
// the port closed there is nothing to wait for and the reading is made at
// once.
void requestFreshTemperature(DriverState &s);

// Takes a requested fresh reading once it is due; true while one is still
// to come.
bool serveFreshTemperature(DriverState &s);

// The poll cycle's periodic reading (every 100th tick): block-averages over
// g_dTempAvgSize readings, notices a sensor unplugged or plugged in.
// Returns false when the sensor was found gone, which ends the tick.
bool TemperatureStep(DriverState &s);

} // namespace kelto
