// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/ControlTable.h"

#include <vector>

namespace kelto {

class frmHandBoxT;

// The hand box's window and controls as they start, in focus order: the left
// column, the stored-positions panel, the internal compensation panel.
extern const controls::Window HandBoxWindow;
std::vector<controls::Control> handBoxControls(frmHandBoxT &w);

} // namespace kelto
