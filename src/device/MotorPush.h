#pragma once

namespace kelto {

struct DriverState;

// Getting changed motor settings to the device.  The push procedures run in
// a poll tick when their request flag is set; each sends the five motor
// settings (and the position) and updates the sent copies.  A failed write
// closes the port, tells the operator and throws.
void PushMotorSettings(DriverState &s); // after the hand box's setup
void PushClientSetup(DriverState &s);   // after a client's setup
void PushStepRate(DriverState &s);      // after the speed slider moved

// Every tick while the port is open: sends each motor setting that differs
// from the copy last sent (the coil setting in its short form without "#").
void SendChangedMotorParameters(DriverState &s);

// A client reading the maximum step sends a changed step time at once.
void PushStepTimeForClient(DriverState &s);

} // namespace kelto
