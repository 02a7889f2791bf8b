// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kelto {

struct DriverState;
class frmHandBoxT;
class frmSetup;

// Connects what the operator does on the windows to the procedures that
// carry it out: the connect box, Setup, the stored-position buttons, the
// compensation panel and the setup dialog's Centigrade box.  A procedure's
// failure has been shown to the operator by the procedure itself; the
// action just ends there and the program keeps running.
void connectOperatorActions(DriverState &s, frmHandBoxT &handBox, frmSetup &dialog);

} // namespace kelto
