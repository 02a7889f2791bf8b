// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/ControlTable.h"

#include <vector>

namespace kelto {

class frmSetup;

// The setup dialog's window and controls as they start, in focus order: the
// basic part, then the advanced part below the basic height.
extern const controls::Window SetupWindow;
std::vector<controls::Control> setupControls(frmSetup &d);

} // namespace kelto
