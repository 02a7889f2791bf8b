// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/PositionButtons.h"

#include "core/Display.h"
#include "core/DriverState.h"

namespace kelto {

void EnablePositionButtons(DriverState &s)
{
    // Manual stays as it is: it becomes selectable only after priming.
    s.g_oHandBox->setPositionControls(true);
}

void DisablePositionButtons(DriverState &s)
{
    s.g_oHandBox->setPositionControls(false);
    s.g_oHandBox->setManualModeEnabled(false);
}

} // namespace kelto
