#pragma once

class QString;

namespace kelto {

struct DriverState;
class frmHandBoxT;

// Sends the hand box's compensation panel to a second-model device and
// reads the settings back into it (run by the tick after SaveT).  A failed
// exchange or a field that is not a number closes the port, tells the
// operator and throws.
void ConfigureInternalComp(DriverState &s);

// The device's last compensation temperature into Last_Comp_Temp ("00.0");
// a read that fails shows "????" and is not an error.  pauseMs is the wait
// between the command and its reply.
void ReadLastCompTemperature(DriverState &s, int pauseMs);

// Checks the mode box the device reported ("0" Off, "1" Manual, "2"
// Automatic), which runs its behaviour; false (and nothing checked) for any
// other reply.
bool CheckReportedMode(frmHandBoxT &hb, const QString &mode);

} // namespace kelto
