// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/TrafficLog.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

namespace kelto {

struct DriverState;

// What clients read of the driver without a device exchange, taken in one
// go on the driver's thread.  Threads that serve clients answer from a copy
// of it (see StateBoard) while the driver's thread waits on the device.
struct StateSnapshot {
    // The link: the port is open, and the epoch it was opened in (a client
    // is connected when its own epoch is this one and the port is open).
    bool portOpen = false;
    int linkEpoch = 0;
    bool linked = false; // at least one client is connected
    bool connecting = false;
    bool secondModel = false;
    // The second model's stored positions as read from it, and their
    // descriptions.
    std::array<QString, 5> storedPositions;
    std::array<QString, 5> storedDescriptions;

    // The position and the moves a client can see.
    bool absolute = false;
    qint32 position = 0;
    qint32 maxStep = 0;
    qint32 maxIncrement = 0;
    qint32 manualStep = 0;
    bool moveQueued = false;
    qint32 moveSpacing = 0;      // ticks of the spacing after a client move still to run
    bool motionUnderWay = false; // the motor runs, whoever started it

    bool stepSizeAvailable = false;
    double stepSize = 0;

    // The sensor and the compensation.
    bool canTemp = false;
    bool allowTempComp = false;
    bool deviceCompensationOff = true; // the device's own compensation is off
    bool centigrade = false;
    double temperature = 0;            // the average, in the display unit (or a marker)
    bool temperatureIsReading = false; // the average is one of readings, no marker
    // What clients read as the temperature, in degrees Celsius to 0.01: the
    // average while it is a reading, else the last one that was; none
    // before the link's first reading.
    std::optional<double> temperatureC;

    // The traffic log's categories that are written now (its window open,
    // their boxes ticked), one bit each: a read notes only what is shown.
    quint8 loggedCategories = 0;

    // What keeps a setup from being taken now; empty when nothing does.
    QString setupRefusal;
    // The setup a client may change from a panel of its own.
    qint32 phaseSelect = 0;
    QString portPath;         // the device file of the COM number connects open
    bool deviceTrace = false; // the device trace goes to the log

    bool operator==(const StateSnapshot &) const = default;

    bool logs(traffic::Category c) const { return loggedCategories & (1u << unsigned(c)); }

    // The client whose connection belongs to `epoch` is connected.
    bool clientConnected(int epoch) const { return portOpen && epoch == linkEpoch; }
};

StateSnapshot snapshotOf(const DriverState &s);

} // namespace kelto
