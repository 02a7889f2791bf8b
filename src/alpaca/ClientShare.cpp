// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/ClientShare.h"

#include "platform/PeerAddress.h"

namespace kelto::alpaca {

// Peers on this machine always pass; others need fewer than their share, so 7 of 8 passes.
bool ClientShare::allows(const QHostAddress &peer, int connected) const
{
    return platform::isOnThisMachine(peer) || connected < m_perRemotePeer;
}

} // namespace kelto::alpaca
