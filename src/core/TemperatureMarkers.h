// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The two values the averaged temperature takes when there is no
// temperature to report.  They are stored as they are, in neither display
// unit, and are never shown or compensated for as temperatures.
namespace kelto::temperature {

// No valid reading: the port is closed or the sensor was lost.
inline constexpr double NoReading = -99.9;
// No sensor was found.
inline constexpr double NoSensor = -88.8;

// Either marker.
constexpr bool isMarker(double value) { return value == NoReading || value == NoSensor; }

} // namespace kelto::temperature
