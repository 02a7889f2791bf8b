// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "indi/IndiLimits.h"

#include <QHostAddress>

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace kelto::indi {

// A connection that holds a place, as the choice below sees it.
struct HeldPlace {
    QHostAddress peer;
    std::chrono::steady_clock::time_point opened;
    // It has sent a complete element: a client at work, however quiet it
    // stays afterwards (one that only listens says nothing for hours).
    bool spoke = false;
};

// What becomes of a new connection.
struct Admission {
    bool admitted = true;
    // The place to free for it, an index into the places held.
    std::optional<std::size_t> evict;
    // The limit it met is its address's share, not the number of places.
    bool perAddress = false;
};

// The newcomer from `peer` among the places `held`, within `limits`: a
// peer not on this machine is held to its share first, then everyone to
// the number of places.  At a limit, the connection counted against it that
// has sent no complete element and has been open longest, past the grace,
// makes room; failing one, the newcomer is refused.
Admission admit(const std::vector<HeldPlace> &held, const QHostAddress &peer, const IndiLimits &limits,
                std::chrono::steady_clock::time_point now);

} // namespace kelto::indi
