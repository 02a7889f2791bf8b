#include "indi/DeviceSnapshot.h"

#include "core/Display.h"
#include "core/DriverState.h"
#include "core/TemperatureMarkers.h"
#include "core/SerialPort.h"

namespace kelto::indi {

DeviceSnapshot snapshotOf(const DriverState &s)
{
    DeviceSnapshot d;
    d.linked = s.g_bLinked;
    d.portOpen = s.g_oSerial && s.g_oSerial->IsConnected();
    d.absolute = s.g_bAbsolute;
    d.position = s.g_lPosition;
    d.maxStep = s.g_lMaxStep;
    d.maxIncrement = s.g_lMaxInc;
    // What IsMoving reports for a client's move, without the poll cycle's
    // busy flag: every tick raises that for its own length, and following
    // it would flick the moves' state to Busy about once a second.
    d.moving = s.g_bPendingMove || s.g_lMoveDelayCount > 0;
    d.hasSensor = s.g_bCanTemp;
    // The average is kept in the unit the Centigrade setting chose; INDI
    // clients expect degrees Celsius.
    d.temperatureC = s.g_bCentigrade || temperature::isMarker(s.g_dTempAvg) ? s.g_dTempAvg : (s.g_dTempAvg - 32) / 1.8;
    const bool compOff = deviceCompensationOff(s);
    d.tempCompAvailable = s.g_bCanTemp && compOff;
    d.tempCompOn = s.g_bCanTemp && s.g_bAllowTempComp && compOff;
    d.storedPositions = s.secondModel && d.portOpen;
    return d;
}

} // namespace kelto::indi
