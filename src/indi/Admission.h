// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "indi/IndiLimits.h"

#include <QHostAddress>
#include <QtGlobal>

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace kelto::indi {

// A connection that holds a place, as the choice below sees it.
struct HeldPlace {
    QHostAddress peer;
    std::chrono::steady_clock::time_point opened;
    // It has sent a complete element: a client at work.
    bool spoke = false;
    // When its last complete element came (`opened` before the first).
    std::chrono::steady_clock::time_point lastHeard;
    // What it has been sent and not read yet, in bytes.
    qint64 unreadOutput = 0;
};

// Why a place is freed for a newcomer.
enum class RoomReason {
    SentNothing,  // no complete element since it was opened, past the grace
    ReadsNothing, // its unread output piles up
    Quiet,        // no element for IndiLimits::quietBeforeRoom
};

// What becomes of a new connection.
struct Admission {
    bool admitted = true;
    // The place to free for it, an index into the places held, and why.
    std::optional<std::size_t> evict;
    RoomReason reason = RoomReason::SentNothing;
    // The limit it met is its address's share, not the number of places.
    bool perAddress = false;
};

// The newcomer from `peer` among the places `held`, within `limits`: a
// peer not on this machine is held to its share first, then everyone to
// the number of places.  At a limit, a connection counted against it makes
// room: the one open longest that has sent no complete element, once past
// the grace; failing that, the one with the most output piled up unread
// (past IndiLimits::pilingOutput); failing that, the one silent longest,
// once silent for IndiLimits::quietBeforeRoom.  With none, the newcomer is
// refused.
Admission admit(const std::vector<HeldPlace> &held, const QHostAddress &peer, const IndiLimits &limits,
                std::chrono::steady_clock::time_point now);

} // namespace kelto::indi
