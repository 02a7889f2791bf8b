#pragma once

namespace kelto {

struct DriverState;

// What the hand box shows about the device, for code below the windows that
// must not reach into the window itself.
namespace handbox {

// The connect found the second model: its stored positions are offered
// (the "Position->" button is live).
bool storedPositionsOffered(const DriverState &s);

// The device's own temperature compensation is off (the CompOff box is
// ticked): only then may the client-side compensation run.
bool internalCompOff(const DriverState &s);

} // namespace handbox
} // namespace kelto
