// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace kelto::headless {

// Runs the driver on the offscreen platform when no window could be shown:
// neither DISPLAY nor WAYLAND_DISPLAY is set, and the user has chosen no
// platform (QT_QPA_PLATFORM, -platform).  Must be called before the
// application object exists.  True when it chose offscreen.
bool chooseOffscreenWithoutDisplay(int argc, char **argv);

// Runs the driver on the offscreen platform whatever display there is: it
// serves an INDI server, whose clients are its only users.
void chooseOffscreen();

// The log line that says so.
inline const QString HeadlessNotice = QStringLiteral(
    "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running headless on the offscreen platform; "
    "messages go to the log");
inline const QString IndiStdioNotice = QStringLiteral(
    "Serving the INDI server that started the driver on standard input and output: running headless on the "
    "offscreen platform; messages go to the log and to the INDI clients");

} // namespace kelto::headless
