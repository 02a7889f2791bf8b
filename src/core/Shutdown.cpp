// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Shutdown.h"

#include "core/Display.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/Messages.h"
#include "core/SerialPort.h"
#include "core/SettingValues.h"

#include <QDebug>
#include <QTimer>

namespace kelto {

void CloseSerial(DriverState &s)
{
    if (!s.g_oSerial)
        return;
    s.g_oSerial->ClearBuffers();
    s.g_oSerial->SetConnected(false);
}

void SaveOnUnload(DriverState &s)
{
    s.g_bmoving = false;
    s.g_bLinked = false;
    if (s.g_oPollTimer)
        s.g_oPollTimer->stop();
    settings::writeInt(*s.g_oProfile, settings::Position, s.g_lPosition);
    settings::writeReal(*s.g_oProfile, settings::Temp, s.g_dTemp);
    // A minimized window is restored first so that its normal place is saved.
    // Without a display nobody has placed the window (only the stand-in
    // screen's size has), so the place is kept as it was loaded.
    const QPoint place = s.noDisplay ? QPoint(s.loadedLeft, s.loadedTop) : s.g_oHandBox->restoredPlace();
    settings::writeInt(*s.g_oProfile, settings::Left, place.x());
    settings::writeInt(*s.g_oProfile, settings::Top, place.y());
    CloseSerial(s);
}

void saveOnExit(DriverState &s)
{
    try {
        SaveOnUnload(s);
    } catch (const DriverError &e) {
        const QString text = QStringLiteral("The settings could not be saved on exit: ") + e.description();
        qWarning().noquote() << text;
        if (!s.noDisplay && s.messages)
            s.messages->show(text);
    }
}

} // namespace kelto
