// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

namespace kelto {
struct StateSnapshot;
}

namespace kelto::indi {

// The driver's state as the INDI device shows it, made from the state
// board's snapshot: it can be taken as often as the clients are to be kept
// up to date, without a device exchange or a line in the traffic log.
struct DeviceSnapshot {
    bool linked = false;   // what every client sees as "connected"
    bool portOpen = false; // false while linked: the device link failed
    bool absolute = false;
    qint32 position = 0;
    qint32 maxStep = 0;
    qint32 maxIncrement = 0;
    bool moving = false;    // a client's move is queued or being spaced, or the motor runs
    bool hasSensor = false; // a sensor with a temperature to show
    double temperatureC = 0;
    bool temperatureCurrent = false; // false: the last reading, the average holds none
    bool tempCompAvailable = false;
    bool tempCompOn = false;
    bool storedPositions = false; // the second model's five stored positions
    std::array<std::optional<qint32>, 5> storedPositionValues{};
    std::array<QString, 5> positionDescriptions{};
    bool reversed = false; // the motor's phase order runs it the other way round
    QString portPath;      // the serial device of the COM number in use
    bool deviceTrace = false;
    // No driver behind the device: it stands in for one that runs
    // elsewhere, and has nothing but its connection.
    bool standIn = false;

    bool operator==(const DeviceSnapshot &) const = default;
};

DeviceSnapshot deviceView(const StateSnapshot &s);

} // namespace kelto::indi
