// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace kelto {

class PortMap;

// The serial devices present on this computer, in the order an operator
// would pick one: the /dev/serial/by-id/ names first (they stay the same
// when the adapter is plugged in elsewhere or the computer restarts), then
// /dev/ttyUSB* and /dev/ttyACM* by number.  Only names are read: no device
// is opened, as any of them may be a mount or another instrument.
class SerialDeviceList {
public:
    // root is the device folder, "/dev" on a running system.
    explicit SerialDeviceList(QString root = QStringLiteral("/dev"));

    QStringList present() const;

    // When COM `com` has no entry in the map and its default device does
    // not exist, the devices the operator could point it at instead
    // (presentDevicesHint); empty otherwise.
    QString hintFor(const PortMap &map, int com) const;

private:
    QString m_root;
};

// presentDevicesHint({"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0", "/dev/ttyUSB0"})
//   -> "Serial devices present: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0, /dev/ttyUSB0"
// presentDevicesHint({}) -> "No serial device is present"
QString presentDevicesHint(const QStringList &present);

} // namespace kelto
