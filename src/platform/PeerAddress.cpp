// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PeerAddress.h"

#include <sys/socket.h>

namespace kelto::platform {

// Finds out who is at the other end of a socket and decides from that who may change the setup.
// Both address functions end in peerAddressFrom, so the checks see one form of an address. When
// getpeername fails the result is a null address, which is not loopback and so counts as remote.
QHostAddress peerAddressOf(int descriptor)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    return peerAddressFrom(address);
}

QHostAddress peerAddressFrom(const sockaddr_storage &address)
{
    QHostAddress peer(reinterpret_cast<const sockaddr *>(&address));
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : peer;
}

bool isOnThisMachine(const QHostAddress &peer) { return peer.isLoopback(); }

QString remoteSetupRefusal()
{
    return QStringLiteral("Only this computer may change the setup. Start the driver with --allow-remote-setup, or "
                          "set AllowRemoteSetup in its settings, to let other computers change it too.");
}

bool mayChangeSetup(const QHostAddress &peer, bool remoteSetupAllowed)
{
    return isOnThisMachine(peer) || remoteSetupAllowed;
}

} // namespace kelto::platform
