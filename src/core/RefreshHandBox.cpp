// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RefreshHandBox.h"

#include "core/Display.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"

namespace kelto {

void RefreshHandBox(DriverState &s)
{
    Display &hb = *s.g_oHandBox;
    if (s.g_bAllowTempComp && s.g_bCanTemp) {
        hb.TempComp(1);
        hb.AllowTempComp(1);
    } else {
        setProbeShown(s, false);
        hb.TempComp(2);
    }
    // The clamp comes before the display, so the hand box shows g_lPosition as the clamp left it,
    // not a value from before it.
    clampPositionToTravel(s);
    hb.Position(s.g_lPosition);
    hb.temp(s.g_dTempAvg);
}

} // namespace kelto
