// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace kelto {
class Profile;
}

namespace kelto::indi {

// Where this layer keeps its settings, beside the Alpaca interface's.
inline const QString IndiSubkey = QStringLiteral("INDI");

// On loopback unless the operator says otherwise: the protocol has no
// authentication, and it moves a motor.  7624 is the standard INDI
// server's own port, usually taken on a telescope computer.
struct IndiSettings {
    bool enabled = true;
    QHostAddress bindAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 7625; // 0 picks a free port
};

// Reads "Enabled", "BindAddress" and "Port" below kelto-focuser.platform ->
// INDI, as the Alpaca settings are read: missing keys get their defaults
// written, a text that does not convert is a warning and gives the default.
IndiSettings loadIndiSettings(Profile &profile, QStringList &warnings);

} // namespace kelto::indi
