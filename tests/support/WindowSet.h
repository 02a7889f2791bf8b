// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/DriverState.h"
#include "ui/SetupDialogForm.h"
#include "ui/WindowsDisplay.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"

namespace kelto::test {

// Windows a test made itself, put behind the driver state as start-up puts
// its own: the hand box as the display, the dialog as the setup form, in
// either order.  The adapters go with their windows.
inline void attachHandBox(DriverState &s, frmHandBoxT &hb)
{
    auto *display = new WindowsDisplay(hb);
    if (auto *form = dynamic_cast<SetupDialogForm *>(s.g_oSetup))
        display->setSetupDialog(form->dialog());
    s.g_oHandBox = display;
}

inline void attachSetupDialog(DriverState &s, frmSetup &dialog)
{
    if (auto *display = dynamic_cast<WindowsDisplay *>(s.g_oHandBox))
        display->setSetupDialog(&dialog);
    s.g_oSetup = new SetupDialogForm(dialog);
}

} // namespace kelto::test
