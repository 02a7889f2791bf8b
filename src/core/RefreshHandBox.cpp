#include "core/RefreshHandBox.h"

#include "core/Display.h"
#include "core/DriverState.h"

namespace kelto {

void RefreshHandBox(DriverState &s)
{
    Display &hb = *s.g_oHandBox;
    if (s.g_bAllowTempComp && s.g_bCanTemp) {
        hb.TempComp(1);
        hb.AllowTempComp(1);
    } else {
        s.g_bTempProbe = false;
        hb.TempComp(2);
    }
    if (s.g_bAbsolute) {
        if (s.g_lPosition < 0)
            s.g_lPosition = 0;
        if (s.g_lPosition > s.g_lMaxStep)
            s.g_lPosition = s.g_lMaxStep;
    }
    hb.Position(s.g_lPosition);
    hb.temp(s.g_dTempAvg);
}

} // namespace kelto
