// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/Admission.h"

#include "platform/PeerAddress.h"

#include <algorithm>
#include <functional>

namespace kelto::indi {

namespace {

using Clock = std::chrono::steady_clock;

// The place `better` prefers among those `fits` lets in, if any.
std::optional<std::size_t> choose(const std::vector<HeldPlace> &held,
                                  const std::function<bool(const HeldPlace &)> &fits,
                                  const std::function<bool(const HeldPlace &, const HeldPlace &)> &better)
{
    // A later place replaces the chosen one only when `better` prefers it, so among equals the
    // lowest index stays. Nothing comes back when no place fits.
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < held.size(); ++i)
        if (fits(held[i]) && (!chosen || better(held[i], held[*chosen])))
            chosen = i;
    return chosen;
}

Admission roomAmong(const std::vector<HeldPlace> &held, const std::function<bool(const HeldPlace &)> &counts, int limit,
                    const IndiLimits &limits, Clock::time_point now)
{
    // With a limit of 4, three counted places admit the newcomer at once; with four, one has to be
    // freed.
    if (std::count_if(held.begin(), held.end(), counts) < limit)
        return {};
    Admission room;
    const auto pick = [&](RoomReason reason, const std::function<bool(const HeldPlace &)> &fits,
                          const std::function<bool(const HeldPlace &, const HeldPlace &)> &better) {
        // The picks below run in order of preference: once one has found a place, the later ones
        // leave it and its reason alone.
        if (room.evict)
            return;
        room.evict = choose(
            held, [&](const HeldPlace &p) { return counts(p) && fits(p); }, better);
        // Set even when nothing fitted, so the reason means something only together with `evict`;
        // a refusal carries Quiet, the last one tried.
        room.reason = reason;
    };
    pick(
        RoomReason::SentNothing, [&](const HeldPlace &p) { return !p.spoke && now - p.opened >= limits.roomGrace; },
        [](const HeldPlace &a, const HeldPlace &b) { return a.opened < b.opened; });
    pick(
        RoomReason::ReadsNothing, [&](const HeldPlace &p) { return p.unreadOutput >= limits.pilingOutput; },
        [](const HeldPlace &a, const HeldPlace &b) { return a.unreadOutput > b.unreadOutput; });
    // A place that has not spoken and is still within the grace is left alone here too; only its
    // unread output can cost it the place.
    pick(
        RoomReason::Quiet, [&](const HeldPlace &p) { return p.spoke && now - p.lastHeard >= limits.quietBeforeRoom; },
        [](const HeldPlace &a, const HeldPlace &b) { return a.lastHeard < b.lastHeard; });
    room.admitted = room.evict.has_value();
    return room;
}

} // namespace

Admission admit(const std::vector<HeldPlace> &held, const QHostAddress &peer, const IndiLimits &limits,
                std::chrono::steady_clock::time_point now)
{
    if (!platform::isOnThisMachine(peer)) {
        Admission own = roomAmong(
            held, [&](const HeldPlace &p) { return p.peer == peer; }, limits.maxPerRemotePeer, limits, now);
        // Seen only when the share decided: with room left in it, this result is dropped for the
        // overall one below.
        own.perAddress = true;
        // Freeing one of its own places also frees one of all.
        if (!own.admitted || own.evict)
            return own;
    }
    return roomAmong(
        held, [](const HeldPlace &) { return true; }, limits.maxConnections, limits, now);
}

} // namespace kelto::indi
