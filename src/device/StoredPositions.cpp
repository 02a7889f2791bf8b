#include "device/StoredPositions.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "device/CommandProtocol.h"
#include "device/DeviceExchange.h"
#include "device/SerialPort.h"
#include "ui/frmHandBoxT.h"

#include <QLineEdit>

namespace kelto {

void SaveStoredPosition(DriverState &s, int slot)
{
    SerialPort &port = *s.g_oSerial;
    if (!port.IsConnected())
        return;
    try {
        device::send(port, protocol::storePosition(slot));
        const QByteArray stored = device::query(port, protocol::readStoredPosition(slot),
                                                protocol::replyLength::StoredPosition);
        s.g_oHandBox->StoredPosition[slot]->setText(QString::fromLatin1(stored));
    } catch (const DriverError &) {
    }
}

void GotoStoredPosition(DriverState &s, int slot)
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
