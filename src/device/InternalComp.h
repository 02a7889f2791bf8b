// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kelto {

struct DriverState;

// Sends the hand box's compensation panel to a second-model device and
// reads the settings back into it (run by the tick after SaveT).  A field
// that is not a whole number is the operator's typo: they are told, nothing
// is sent and the link stays.  A failed exchange takes the failure road and
// throws.
void ConfigureInternalComp(DriverState &s);

// The device's last compensation temperature into Last_Comp_Temp ("00.0").
// A read that gets no answer shows "????" and is not an error; the device is
// then not asked again on this link, since every unanswered read costs the
// whole receive timeout.  A port lost meanwhile takes the failure road.
// pauseMs is the wait between the command and its reply.
void readLastCompTemperature(DriverState &s, int pauseMs);

// "Prime for manual": ":TA0#", after which Manual may be chosen.  False when
// nothing was sent (port closed, or a write that failed; a port lost with
// it takes the failure road).
bool primeForManual(DriverState &s);

} // namespace kelto
