// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

namespace kelto {

struct DriverState;

// The position, the sensor, the client-side compensation switch and the
// temperature compensation starts from, as the device, the moves, the setup,
// the windows and the clients change them.  Every change of them goes
// through here.

// The focuser's position as the driver now knows it.
void setPosition(DriverState &s, qint32 position);
// An absolute focuser's position kept within 0 and the maximum position.
void clampPositionToTravel(DriverState &s);

// Whether a sensor is attached (g_bCanTemp) and shown as attached
// (g_bTempProbe), as the detection found it; the sensor boxes of the hand
// box and the setup dialog follow, and setting the hand box's box runs its
// own behaviour.
void setSensorPresent(DriverState &s, bool present);
// The hand box's sensor box alone, as it is ticked or unticked.
void setProbeShown(DriverState &s, bool shown);

// A stored position of the second model as read from the device, and the
// operator's description of one, in the state and the hand box.
void showStoredPosition(DriverState &s, int slot, const QString &text);
void showDescription(DriverState &s, int slot, const QString &text);

// The client-side compensation switched on or off (g_bTempComp): by the
// operator's allow box, the setup dialog's compensation box, a client's
// TempComp, and start-up.
void setClientCompensation(DriverState &s, bool on);

// Compensation goes on from `temperature`: the change that triggers the
// next compensation is measured from it.
void compensateFrom(DriverState &s, double temperature);

} // namespace kelto
