// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/StateSnapshot.h"

#include "core/Display.h"
#include "core/DriverState.h"
#include "core/SerialPort.h"
#include "core/SetupCheck.h"
#include "core/TemperatureMarkers.h"

namespace kelto {

double StateSnapshot::temperatureC() const
{
    if (centigrade || temperature::isMarker(temperature))
        return temperature;
    return (temperature - 32) / 1.8;
}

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
    d.motionUnderWay = s.motionUnderWay;
    d.stepSizeAvailable = s.g_bStepSizeAvail;
    d.stepSize = s.g_dStepSize;
    d.canTemp = s.g_bCanTemp;
    d.allowTempComp = s.g_bAllowTempComp;
    d.deviceCompensationOff = deviceCompensationOff(s);
    d.centigrade = s.g_bCentigrade;
    d.temperature = s.g_dTempAvg;
    d.setupRefusal = setupRefusal(s);
    return d;
}

} // namespace kelto
