#pragma once

#include <QString>

class QWidget;

namespace kelto {

struct DriverState;
class Profile;
class SerialPort;
class Messages;
class Shell;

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

// Start-up: creates the windows, migrates and loads the settings, fills and
// shows the hand box.  Everything it writes reaches the store in one batch
// at its end: a stored value that does not convert throws DriverError
// before anything has been written.
void Main(DriverState &s, const StartupServices &services);

// Shutdown: timer stopped, Position, Temp, Left and Top saved, port closed.
// Stops at its first failing step.
void SaveOnUnload(DriverState &s);
// SaveOnUnload as the hand box's unload runs it: a failure is logged and,
// with a display, shown, and the unload goes on.
void saveOnExit(DriverState &s);
void CloseSerial(DriverState &s);

// Brings the hand box's sensor boxes, position and temperature in line with
// the driver state.
void RefreshHandBox(DriverState &s);

// Opens an address in the default browser; tells the operator when no
// browser could be started.
void OpenUrl(DriverState &s, const QString &url);

// Puts a window into (or takes it out of) the stay-on-top layer, keeping its
// place and size, and activates it.
void SetTopMost(QWidget *window, bool onTop);

} // namespace kelto
