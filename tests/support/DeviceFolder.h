// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/PtyPair.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace kelto::test {

// A device folder laid out as /dev is: each name added ("ttyUSB0",
// "serial/by-id/usb-FTDI-if00-port0") is a link to a real pseudo-terminal
// of its own, or to nothing when the adapter is gone.  Beside it a tty class
// folder as the kernel's /sys/class/tty, where an RS-232 port has its UART
// type.
class DeviceFolder {
public:
    QString root() const { return m_dir.path(); }
    QString ttyClass() const { return m_class.path(); }
    // The device's full path below root().
    QString add(const QString &name);
    void addDangling(const QString &name);
    // A port of the computer's own ("ttyS0") with the UART type the kernel
    // found for it (0: none behind it).
    QString addSerialPort(const QString &name, int uartType);

private:
    void link(const QString &target, const QString &name);

    QTemporaryDir m_dir;
    QTemporaryDir m_class;
    std::vector<std::unique_ptr<PtyPair>> m_terminals;
};

} // namespace kelto::test
