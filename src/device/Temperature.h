#pragma once

namespace kelto {

struct DriverState;

// A fresh temperature reading that restarts the average: every used sample
// slot gets the same reading.  About 1.1 s when the port is open; with the
// port closed the average becomes the no-reading marker -99.9.
void ReadTemperature(DriverState &s);

// The poll cycle's periodic reading (every 100th tick): block-averages over
// g_dTempAvgSize readings, notices a sensor unplugged or plugged in.
// Returns false when the sensor was found gone, which ends the tick.
bool TemperatureStep(DriverState &s);

} // namespace kelto
