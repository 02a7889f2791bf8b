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
// of its own, or to nothing when the adapter is gone.
class DeviceFolder {
public:
    QString root() const { return m_dir.path(); }
    // The device's full path below root().
    QString add(const QString &name);
    void addDangling(const QString &name);

private:
    void link(const QString &target, const QString &name);

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<PtyPair>> m_terminals;
};

} // namespace kelto::test
