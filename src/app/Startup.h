// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kelto {

struct DriverState;
class Profile;
class SerialPort;
class Messages;
class Shell;
class frmHandBoxT;
class frmSetup;

// The platform services start-up hands to the driver.  The caller owns them
// and keeps them alive for the whole process.
struct StartupServices {
    Profile *profile = nullptr;
    SerialPort *serial = nullptr;
    Messages *messages = nullptr;
    Shell *shell = nullptr;
    // True when the operator started the process; false when it was started
    // to serve a client.
    bool standalone = true;
};

// The windows start-up made.  The hand box owns the others; the driver
// state reaches them through its display.
struct StartupWindows {
    frmHandBoxT *handBox = nullptr;
    frmSetup *setupDialog = nullptr;
};

// Start-up: creates the windows, migrates and loads the settings, fills and
// shows the hand box.  Everything it writes reaches the store in one batch
// at its end: a stored value that does not convert throws DriverError
// before anything has been written, with the hand box, if it was made,
// hidden (nothing may be done on it while the failure is being told).
StartupWindows Main(DriverState &s, const StartupServices &services);

} // namespace kelto
