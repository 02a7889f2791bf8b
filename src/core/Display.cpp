// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Display.h"

#include "core/DriverState.h"

namespace kelto {

// The null test comes first, so a missing hand box is never asked.
bool deviceCompensationOff(const DriverState &s) { return !s.g_oHandBox || s.g_oHandBox->deviceCompensationOff(); }

} // namespace kelto
