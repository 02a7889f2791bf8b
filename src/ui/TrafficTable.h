// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/ControlTable.h"

#include <vector>

namespace kelto {

class frmShowT;

// The traffic window and its controls as a fresh window shows them: only
// "Move / Halt" ticked, an empty log.
extern const controls::Window TrafficWindow;
std::vector<controls::Control> trafficControls(frmShowT &w);

} // namespace kelto
