// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kelto {
struct DriverState;
}

// Loading the settings from the store into the driver state.  The reads are
// not guarded: a value that does not convert throws and stops the caller.
namespace kelto::settings {

// The start-up load.  Whatever is stored, it leaves g_bReverse,
// g_bAllowTempComp and g_bCanTemp False, and never a step time below the
// fastest allowed one.
void mainLoad(DriverState &s);

// The load of the client's setup: as the start-up load, but Reverse is kept,
// CanTemp is not read and g_bCanTemp and g_bAllowTempComp keep their values.
void clientLoad(DriverState &s);

// The five stored-position descriptions into the hand box.  When reading or
// showing any of them fails, all five are written with `repairText` and read
// again; a failure of that repair is not repaired again.
void loadDescriptions(DriverState &s, const char *repairText);

// SGPMove2Delay, or 210 (and the key written) when it cannot be read.
void loadSGPMove2Delay(DriverState &s);

} // namespace kelto::settings
