#include "device/PositionButtons.h"

#include "core/DriverState.h"
#include "ui/frmHandBoxT.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace kelto {

namespace {

void setSecondModelControls(frmHandBoxT &hb, bool enabled)
{
    for (int slot = 0; slot < 5; ++slot) {
        hb.SavePosition[slot]->setEnabled(enabled);
        hb.GotoPosition[slot]->setEnabled(enabled);
        hb.StoredPosition[slot]->setEnabled(false);
    }
    for (QWidget *w : {static_cast<QWidget *>(hb.Save_Temp_Comp), static_cast<QWidget *>(hb.Prime_For_Manual),
                       static_cast<QWidget *>(hb.Comp_Temp_Value), static_cast<QWidget *>(hb.Comp_Move_Value),
                       static_cast<QWidget *>(hb.Comp_Backlash_Value), static_cast<QWidget *>(hb.CompOff),
                       static_cast<QWidget *>(hb.CompAuto)})
        w->setEnabled(enabled);
}

} // namespace

void EnablePositionButtons(DriverState &s)
{
    // Manual stays as it is: it becomes selectable only after priming.
    setSecondModelControls(*s.g_oHandBox, true);
}

void DisablePositionButtons(DriverState &s)
{
    setSecondModelControls(*s.g_oHandBox, false);
    s.g_oHandBox->CompManual->setEnabled(false);
}

} // namespace kelto
