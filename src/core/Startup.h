#pragma once

#include <QString>

class QWidget;

namespace kelto {

struct DriverState;

// Shutdown: timer stopped, Position, Temp, Left and Top saved, port closed.
// Stops at its first failing step; the caller ignores the error.
void SaveOnUnload(DriverState &s);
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
