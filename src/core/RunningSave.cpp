// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RunningSave.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/Messages.h"
#include "core/Profile.h"
#include "core/SettingValues.h"

namespace kelto::settings {

void saveWhileRunning(DriverState &s, const std::function<void()> &write)
{
    try {
        write();
        // A value that was stored already, or one held in memory, shows
        // nothing of whether the file can be written again.
        if (s.g_oProfile->lastWriteReachedFile())
            s.settingsUnwritableTold = false;
    } catch (const DriverError &e) {
        if (e.number() != errors::ProfileFailed)
            throw;
        s.settingsLog.warn(QStringLiteral("unsaved"), QStringLiteral("Settings not saved: ") + e.description());
        if (s.settingsUnwritableTold)
            return;
        s.settingsUnwritableTold = true;
        if (s.messages)
            s.messages->show(e.description());
    }
}

void saveIntWhileRunning(DriverState &s, const Setting &key, qint32 value)
{
    saveWhileRunning(s, [&] { writeInt(*s.g_oProfile, key, value); });
}

} // namespace kelto::settings
