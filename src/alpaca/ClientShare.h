// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/ConnectionLimits.h"

#include <QHostAddress>

namespace kelto::alpaca {

// How many connected ClientIDs one peer on the network may hold: the same
// share it has of the connections, so that one computer cannot take every
// place of the clients and keep a new client's Connected (and with it its
// Halt) out.  Programs on this machine are not held to it: they all come
// from one address.
class ClientShare {
public:
    explicit ClientShare(int perRemotePeer = ConnectionLimits{}.maxPerRemotePeer) : m_perRemotePeer(perRemotePeer) {}

    // `peer`, holding `connected` connected ClientIDs, may connect one more.
    bool allows(const QHostAddress &peer, int connected) const;
    int perRemotePeer() const { return m_perRemotePeer; }

private:
    int m_perRemotePeer;
};

} // namespace kelto::alpaca
