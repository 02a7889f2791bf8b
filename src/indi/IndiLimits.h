// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

namespace kelto::indi {

// What clients may take of the INDI server, so that nobody who reaches the
// port can keep the others out.
struct IndiLimits {
    // Clients served at once.  When all places are taken, a new client
    // closes the connection that has sent no complete element and has been
    // open longest past roomGrace; only when there is none is the newcomer
    // told so and closed.
    int maxConnections = 16;
    // Connections one address that is not on this machine may hold; at the
    // limit, its own connections make room for its next the same way.
    int maxPerRemotePeer = 8;
    // How long a new connection may stay silent before it may be closed to
    // make room: a real client (KStars) sends getProperties at once.
    std::chrono::milliseconds roomGrace{3'000};
    // Lines any peer can cause (refusals, closes) are logged at most once
    // per kind in this interval.
    std::chrono::milliseconds logInterval{10'000};
    // Clients on other computers may change the setup, as clients on this
    // one may.
    bool remoteSetup = false;
};

} // namespace kelto::indi
