// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/StateSnapshot.h"

#include "core/Display.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/MotorMotion.h"
#include "core/SerialPort.h"
#include "core/SettingValues.h"
#include "core/SetupCheck.h"
#include "core/Trace.h"

namespace kelto {

namespace {

// Read from the settings at every snapshot, so that every way of changing
// the port (the setup dialog, a start flag, a client) shows at once.  A
// store that cannot be read shows no path.
QString portPathInUse(const DriverState &s)
{
    // Both pointers are dereferenced below, so a state that lacks either one gives an empty path
    // instead of a crash.
    if (!s.g_oProfile || !s.g_oSerial)
        return QString();
    try {
        const std::optional<qint16> com = settings::comPortInUse(*s.g_oProfile);
        // No COM number in the settings also ends as an empty path, so readers can't tell it from
        // a failed read.
        return com ? s.g_oSerial->mappedPath(*com) : QString();
    } catch (const DriverError &) {
        return QString();
    }
}

} // namespace

// Reads the live state without a lock, so it belongs on the driver's thread. StateBoard::publish
// calls it before taking its mutex, so readers don't wait on the work done here. A field not
// copied here keeps its default in each snapshot, and its changes never raise changed().
StateSnapshot snapshotOf(const DriverState &s)
{
    StateSnapshot d;
    d.portOpen = s.g_oSerial && s.g_oSerial->IsConnected();
    d.linkEpoch = s.linkEpoch;
    d.linked = s.g_bLinked;
    d.connecting = s.connecting;
    d.secondModel = s.secondModel;
    d.storedPositions = s.storedPositions;
    d.storedDescriptions = s.storedDescriptions;
    d.absolute = s.g_bAbsolute;
    d.position = s.g_lPosition;
    d.maxStep = s.g_lMaxStep;
    d.maxIncrement = s.g_lMaxInc;
    d.manualStep = s.g_lManualStep;
    d.moveQueued = s.g_bPendingMove;
    d.moveSpacing = s.g_lMoveDelayCount;
    d.motionUnderWay = motorRunning(s);
    d.stepSizeAvailable = s.g_bStepSizeAvail;
    d.stepSize = s.g_dStepSize;
    d.canTemp = s.g_bCanTemp;
    d.allowTempComp = s.g_bAllowTempComp;
    d.deviceCompensationOff = deviceCompensationOff(s);
    d.centigrade = s.g_bCentigrade;
    d.temperature = s.g_dTempAvg;
    d.temperatureIsReading = s.tempAvgIsReading;
    d.temperatureC = s.lastReadingC;
    using traffic::Category;
    // A category of value 2 sets bit 1 << 2 = 4, the same shift StateSnapshot::logs() tests.
    // Values must stay below 8 to fit the quint8, and a category missing from this list reads as
    // not logged.
    for (const Category c : {Category::Move, Category::Moving, Category::Temp, Category::Other, Category::Always})
        if (traffic::enabled(s, c))
            d.loggedCategories |= quint8(1u << unsigned(c));
    d.setupRefusal = setupRefusal(s);
    d.phaseSelect = s.g_lPhaseSelect;
    d.portPath = portPathInUse(s);
    d.deviceTrace = trace::isOn(trace::Trace::Device);
    return d;
}

} // namespace kelto
