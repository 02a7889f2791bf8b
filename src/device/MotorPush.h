// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kelto {

struct DriverState;

// Getting changed motor settings to the device.  The push procedures run in
// a poll tick when their request flag is set; each sends the five motor
// settings and updates the sent copies, and then sends the position that
// the setup's Reset Position set, or reads the device's.  A failed write
// closes the port, tells the operator and throws.
void PushMotorSettings(DriverState &s); // after the hand box's setup
void PushClientSetup(DriverState &s);   // after a client's setup
void PushStepRate(DriverState &s);      // after the speed slider moved

// Every tick while the port is open: sends each motor setting that differs
// from the copy last sent (the coil setting in its short form without "#").
void sendChangedMotorParameters(DriverState &s);

// A client reading the maximum step sends a changed step time at once.
void pushStepTimeForClient(DriverState &s);

// The five motor settings, each command followed by updating its sent copy:
// ":CO050#", ":CW0#", ":CF010#", ":CS010#", ":CC1#".  Connect and both push
// procedures send them this way.  Throws on the first failed write; what was
// written before stays written and its copy stays updated.
void sendMotorParameters(DriverState &s);

// The driver's position into the device's counter: ":CP+000123#",
// ":CP-000120#".
void sendPosition(DriverState &s);

} // namespace kelto
