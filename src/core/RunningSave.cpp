// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RunningSave.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/Messages.h"
#include "core/SettingValues.h"

#include <QtDebug>

namespace kelto::settings {

void saveWhileRunning(DriverState &s, const std::function<void()> &write)
{
    try {
        write();
        s.settingsUnwritableTold = false;
    } catch (const DriverError &e) {
        if (e.number() != errors::ProfileFailed)
            throw;
        qWarning().noquote() << "Settings not saved:" << e.description();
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
