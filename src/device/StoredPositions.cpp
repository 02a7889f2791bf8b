// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/StoredPositions.h"

#include "core/Display.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"
#include "device/CommandProtocol.h"
#include "device/DeviceExchange.h"
#include "core/SerialPort.h"

namespace kelto {

void saveStoredPosition(DriverState &s, int slot)
{
    SerialPort &port = *s.g_oSerial;
    if (!port.IsConnected())
        return;
    try {
        device::send(port, protocol::storePosition(slot));
        const QByteArray stored = device::query(port, protocol::readStoredPosition(slot),
                                                protocol::replyLength::StoredPosition);
        showStoredPosition(s, slot, QString::fromLatin1(stored));
    } catch (const DriverError &) {
    }
}

void gotoStoredPosition(DriverState &s, int slot)
{
    SerialPort &port = *s.g_oSerial;
    if (!port.IsConnected())
        return;
    try {
        device::send(port, protocol::gotoStoredPosition(slot));
    } catch (const DriverError &) {
    }
}

} // namespace kelto
