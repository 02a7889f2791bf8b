#pragma once

#include <QHostAddress>

namespace kelto::alpaca {

// The address of the peer of a connected socket; an IPv4 peer of a
// dual-stack socket as plain IPv4.
QHostAddress peerAddressOf(int descriptor);

// A peer on this machine: a loopback address.  Only such a peer is told
// local details such as where the settings live.
bool isOnThisMachine(const QHostAddress &peer);

} // namespace kelto::alpaca
