// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/StoredPositions.h"

#include "core/Display.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"
#include "core/MotorMotion.h"
#include "core/NightHistory.h"
#include "core/SerialPort.h"
#include "device/CommandProtocol.h"
#include "device/DeviceExchange.h"

namespace kelto {

void saveStoredPosition(DriverState &s, int slot)
{
    SerialPort &port = *s.g_oSerial;
    if (!port.IsConnected())
        return;
    try {
        device::send(port, protocol::storePosition(slot));
        // Shown just as the device replied, without the position check that storedPosition makes;
        // a DriverError from the store or from this read-back skips the display update.
        const QByteArray stored =
            device::query(port, protocol::readStoredPosition(slot), protocol::replyLength::StoredPosition);
        showStoredPosition(s, slot, QString::fromLatin1(stored));
    } catch (const DriverError &) {
    }
}

void gotoStoredPosition(DriverState &s, int slot)
{
    SerialPort &port = *s.g_oSerial;
    if (!port.IsConnected())
        return;
    // The target is read before any motion is marked, so a timeout or a reply that is no position
    // ends here with no mark made and no ":Gn" sent.
    try {
        // The slot's position tells the direction a halt must stop it in.
        sendGoto(s, slot, storedPosition(s, slot));
    } catch (const DriverError &) {
    }
}

qint32 storedPosition(DriverState &s, int slot)
{
    const QByteArray stored =
        device::query(*s.g_oSerial, protocol::readStoredPosition(slot), protocol::replyLength::StoredPosition);
    const auto position = protocol::parsePosition(stored);
    if (!position)
        throw DriverError(
            errors::BadReply, errors::DriverSource,
            QStringLiteral("The reply \"%1\" to :RQ%2 is not a position").arg(QString::fromLatin1(stored)).arg(slot));
    return *position;
}

void sendGoto(DriverState &s, int slot, qint32 target)
{
    // The mark goes in before the command; motionSent runs only once the send has returned, so a
    // failed send records no motion.
    markMotion(s, NightHistory::MarkKind::Move, target);
    device::send(*s.g_oSerial, protocol::gotoStoredPosition(slot));
    // A target equal to the position counts as upward: from 1000, slots at 1000 and 1200 give
    // true, 800 gives false.
    motionSent(s, target >= s.g_lPosition, target);
}

} // namespace kelto
