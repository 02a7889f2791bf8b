// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PlatformSettings.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace kelto {
class Profile;
}

namespace kelto::alpaca {

using platform::parseBindAddress;
using platform::parsePort;

// Where this layer keeps its settings.
inline const QString AlpacaSubkey = QStringLiteral("Alpaca");

// The network interface listens on loopback unless the operator says
// otherwise: the protocol has no authentication, and it moves a motor.
struct AlpacaSettings {
    QHostAddress bindAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 11111;          // 0 picks a free port
    quint16 discoveryPort = 32227; // 0 turns the discovery responder off
    // Host names requests may carry besides this machine's own names and
    // addresses (see HostCheck): "observatory.lan,telescope".
    QStringList allowedHosts;
    // Other computers may change the setup from the setup page too (this
    // machine always may).
    bool allowRemoteSetup = false;
};

// Reads "BindAddress", "Port", "DiscoveryPort", "AllowedHosts" and
// "AllowRemoteSetup".  A key not yet in the
// store gets its default written, so the operator finds it in the file; a
// stored text that does not convert is left alone and the default is used,
// with a line in `warnings` naming key and text.  Store failures are
// warnings too: the interface still starts on the defaults.
AlpacaSettings loadAlpacaSettings(Profile &profile, QStringList &warnings);

// The "UniqueID" clients tell this device by: made on first use, kept in the
// store and never changed afterwards.
QString alpacaUniqueId(Profile &profile, QStringList &warnings);

// Comma-separated host names, blanks around them ignored: "a.lan, b".
// Empty is an empty list; anything that is not a host name fails.
bool parseHostList(const QString &text, QStringList &names);

} // namespace kelto::alpaca
