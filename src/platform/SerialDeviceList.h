// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace kelto {

class PortMap;

// The serial devices present on this computer, in the order an operator
// would pick one: the /dev/serial/by-id/ names first (they stay the same
// when the adapter is plugged in elsewhere or the computer restarts), then
// /dev/ttyUSB* and /dev/ttyACM* by number, then the computer's own RS-232
// ports /dev/ttyS* that have a UART behind them (the kernel makes ttyS0 to
// ttyS31 whether or not there is one; a port without one has the type 0
// in the tty class).  Only names are read: no device is opened, as any of
// them may be a mount or another instrument.
class SerialDeviceList {
public:
    // root is the device folder, "/dev" on a running system; ttyClass the
    // kernel's tty class folder.
    explicit SerialDeviceList(QString root = QStringLiteral("/dev"),
                              QString ttyClass = QStringLiteral("/sys/class/tty"));

    QStringList present() const;

    // When COM `com` has no entry in the map and its default device does
    // not exist, the devices the operator could point it at instead
    // (presentDevicesHint); empty otherwise.
    QString hintFor(const PortMap &map, int com) const;

private:
    bool hasUart(const QString &name) const;

    QString m_root;
    QString m_ttyClass;
};

// presentDevicesHint({"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0", "/dev/ttyUSB0"})
//   -> "Serial devices present: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0, /dev/ttyUSB0"
// presentDevicesHint({}) -> "No serial device is present"
QString presentDevicesHint(const QStringList &present);

} // namespace kelto
