// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>

#include <sys/socket.h>

namespace kelto::platform {

// The address of the peer of a connected socket; an IPv4 peer of a
// dual-stack socket as plain IPv4.
QHostAddress peerAddressOf(int descriptor);
// The same, from the address accept() gave.
QHostAddress peerAddressFrom(const sockaddr_storage &address);

// A peer on this machine: a loopback address.  Only such a peer is trusted
// with local details, and it is not held to one network peer's share of
// connections (all programs on this machine come from the same address).
bool isOnThisMachine(const QHostAddress &peer);

// Whether a peer may change the driver's setup from afar (the setup page,
// and any interface with setup controls): a program on this machine always,
// one on another computer only when the operator allows it
// (--allow-remote-setup, or AllowRemoteSetup in the settings).
bool mayChangeSetup(const QHostAddress &peer, bool remoteSetupAllowed);
// What a peer that may not is told.
QString remoteSetupRefusal();

} // namespace kelto::platform
