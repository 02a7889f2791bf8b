#pragma once

namespace kelto {

struct DriverState;

// Sends the hand box's compensation panel to a second-model device and
// reads the settings back into it (run by the tick after SaveT).
void ConfigureInternalComp(DriverState &s);

} // namespace kelto
