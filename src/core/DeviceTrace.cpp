// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DeviceTrace.h"

namespace kelto {

// The info threshold leaves debug lines off by default.
Q_LOGGING_CATEGORY(lcDeviceTraffic, "kelto.device", QtInfoMsg)

namespace deviceTrace {

// The accessor returns a const reference, hence the cast; other levels stay unchanged.
void setOn(bool on) { const_cast<QLoggingCategory &>(lcDeviceTraffic()).setEnabled(QtDebugMsg, on); }

bool isOn() { return lcDeviceTraffic().isDebugEnabled(); }

} // namespace deviceTrace

} // namespace kelto
