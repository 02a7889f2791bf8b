// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/Admission.h"

#include "platform/PeerAddress.h"

#include <algorithm>
#include <functional>

namespace kelto::indi {

namespace {

Admission roomAmong(const std::vector<HeldPlace> &held, const std::function<bool(const HeldPlace &)> &counts,
                    int limit, std::chrono::milliseconds grace, std::chrono::steady_clock::time_point now)
{
    if (std::count_if(held.begin(), held.end(), counts) < limit)
        return {};
    std::optional<std::size_t> oldest;
    for (std::size_t i = 0; i < held.size(); ++i) {
        const HeldPlace &p = held[i];
        if (!counts(p) || p.spoke || now - p.opened < grace)
            continue;
        if (!oldest || p.opened < held[*oldest].opened)
            oldest = i;
    }
    Admission room;
    room.admitted = oldest.has_value();
    room.evict = oldest;
    return room;
}

} // namespace

Admission admit(const std::vector<HeldPlace> &held, const QHostAddress &peer, const IndiLimits &limits,
                std::chrono::steady_clock::time_point now)
{
    if (!platform::isOnThisMachine(peer)) {
        Admission own = roomAmong(
            held, [&](const HeldPlace &p) { return p.peer == peer; }, limits.maxPerRemotePeer, limits.roomGrace, now);
        own.perAddress = true;
        // Freeing one of its own places also frees one of all.
        if (!own.admitted || own.evict)
            return own;
    }
    return roomAmong(held, [](const HeldPlace &) { return true; }, limits.maxConnections, limits.roomGrace, now);
}

} // namespace kelto::indi
