// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/SettingsSchema.h"

#include <functional>

namespace kelto {
struct DriverState;
}

namespace kelto::settings {

// A write the driver makes on its own while it runs (the position read back
// about once a second, the step time a push sent, a value the operator
// typed).  A settings file that cannot be written (a full disk, a card
// remounted read-only) is not a device failure: the write is dropped, the
// link and the cycle go on, and the operator is told once, naming the file,
// until a later write reaches the file again; the log's line of it comes
// at most once in ten seconds.
void saveWhileRunning(DriverState &s, const std::function<void()> &write);
void saveIntWhileRunning(DriverState &s, const Setting &key, qint32 value);

} // namespace kelto::settings
