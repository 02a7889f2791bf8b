// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kelto {

struct DriverState;

// The two ways into the setup dialog: the hand box's Setup button and a
// client's SetupDialog.  Both show the dialog modally until it is left with
// valid values or cancelled, store what was accepted and ask the next tick
// to send the parameters.
void SetupFromHandBox(DriverState &s);
void SetupFromClient(DriverState &s);

} // namespace kelto
