// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/DeviceSnapshot.h"

#include "core/SetupChanges.h"
#include "core/StateSnapshot.h"
#include "core/TextFormat.h"

namespace kelto::indi {

DeviceSnapshot deviceView(const StateSnapshot &s)
{
    DeviceSnapshot d;
    d.linked = s.linked;
    d.portOpen = s.portOpen;
    d.absolute = s.absolute;
    d.position = s.position;
    d.maxStep = s.maxStep;
    d.maxIncrement = s.maxIncrement;
    // A client's move (queued, running or being spaced), and the motor
    // running for any other reason: the hand box, a compensation, the
    // device's own compensation.
    d.moving = s.moveQueued || s.moveSpacing > 0 || s.motionUnderWay;
    d.hasSensor = s.canTemp && s.temperatureC.has_value();
    // INDI clients expect degrees Celsius.
    d.temperatureC = s.temperatureC.value_or(0);
    d.temperatureCurrent = s.temperatureIsReading;
    d.tempCompAvailable = s.canTemp && s.deviceCompensationOff;
    d.tempCompOn = s.canTemp && s.allowTempComp && s.deviceCompensationOff;
    d.storedPositions = s.secondModel && d.portOpen;
    // As the device reported them: "+001234"; none where the reply was no
    // position.
    for (std::size_t slot = 0; slot < s.storedPositions.size(); ++slot)
        d.storedPositionValues.at(slot) = text::toInt32(s.storedPositions.at(slot));
    d.positionDescriptions = s.storedDescriptions;
    d.reversed = motionReversed(s.phaseSelect);
    d.portPath = s.portPath;
    d.deviceTrace = s.deviceTrace;
    return d;
}

} // namespace kelto::indi
