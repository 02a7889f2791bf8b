// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/DeviceFailure.h"

#include "core/Display.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/Messages.h"
#include "core/MotorMotion.h"
#include "core/SerialPort.h"
#include "core/SettingValues.h"
#include "core/StateBoard.h"
#include "core/WorkRequests.h"

#include <QTimer>

namespace kelto {

QString comPortText(DriverState &s)
{
    // The message must not be lost to a settings file that cannot be read.
    try {
        return settings::readText(*s.g_oProfile, settings::ComPort);
    } catch (const DriverError &) {
        return QString();
    }
}

void closePortQuietly(DriverState &s)
{
    try {
        s.g_oSerial->SetConnected(false);
    } catch (const DriverError &) {
    }
}

void dropLink(DriverState &s)
{
    closePortQuietly(s);
    if (s.g_oPollTimer)
        s.g_oPollTimer->stop();
    // Left set, a queued move or a running one would keep IsMoving True for
    // a focuser nobody can reach, and a later connect would start it.
    s.g_bmoving = false;
    cancelQueuedMove(s);
    clearHaltRequest(s);
    s.g_lMoveDelayCount = 0;
    forgetMotion(s);
    s.compTemperatureUnanswered = false;
    s.freshTemperaturePending = false;
    // Every client was connected to the link that is gone: each connects
    // again when it wants the focuser.
    ++s.linkEpoch;
    s.connectedClients = 0;
    s.g_bLinked = false;
    // Told to the clients before the failure's own lines are written: a
    // client that reads after them never reads the link that is gone.
    if (s.board)
        s.board->publish();
}

DriverError failLink(DriverState &s, const QString &message, const DriverError &cause, const QString &detail)
{
    if (cause.operatorTold())
        return cause;
    dropLink(s);
    const bool ownText = !cause.linkFailureText().isEmpty();
    QString text = (ownText ? cause.linkFailureText() : message) + comPortText(s);
    if (const QString &line = ownText ? cause.description() : detail; !line.isEmpty())
        text += QLatin1Char('\n') + line;
    s.messages->show(text);
    if (s.g_oHandBox)
        s.g_oHandBox->setConnectBox(false, true);
    return cause.told();
}

} // namespace kelto
