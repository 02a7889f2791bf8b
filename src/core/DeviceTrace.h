// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

namespace kelto {

// "kelto.device": every command written to the controller and every reply
// read, at the debug level, for a bug report.  Off until switched on (a
// client's DEBUG, or QT_LOGGING_RULES="kelto.device.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcDeviceTraffic)

namespace deviceTrace {
// Driver's thread.
void setOn(bool on);
bool isOn();
} // namespace deviceTrace

} // namespace kelto
