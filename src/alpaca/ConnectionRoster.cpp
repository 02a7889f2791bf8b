// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/ConnectionRoster.h"

#include "alpaca/HttpConnection.h"

#include <algorithm>
#include <tuple>

namespace kelto::alpaca {

namespace {

using Phase = HttpConnection::Phase;

// How many of the longest-waiting connections are looked at for one whose
// request has not arrived: a bound, so a newcomer costs the same whatever
// is held.  A request that has arrived is read at the next round of
// events, so only a few are ever in that state at once.
constexpr int ScanLimit = 8;

// Its next request is there, not read yet: it is about to be answered.
bool requestArrived(const HttpConnection &c) { return c.phase() == Phase::Idle && c.hasUnreadInput(); }

} // namespace

ConnectionRoster::List ConnectionRoster::listFor(const HttpConnection &c)
{
    switch (c.phase()) {
    case Phase::Idle: return c.answeredAny() ? KeptAlive : Stalled;
    case Phase::Receiving:
    case Phase::Sending: return Stalled;
    case Phase::Closing: return Closing;
    case Phase::Serving:
    case Phase::Closed: break;
    }
    return None;
}

void ConnectionRoster::add(HttpConnection *connection, bool peerOnThisMachine)
{
    Place &place = m_places[connection];
    place.counted = false;
    if (!peerOnThisMachine)
        countForPeer(connection, place, true);
    refile(connection);
}

void ConnectionRoster::countForPeer(HttpConnection *c, Place &place, bool count)
{
    if (place.counted == count)
        return;
    place.counted = count;
    const auto it = m_byPeer.find(c->peer());
    if (count) {
        (it == m_byPeer.end() ? m_byPeer[c->peer()] : *it).push_back(c);
        return;
    }
    if (it == m_byPeer.end())
        return;
    std::vector<HttpConnection *> &own = *it;
    own.erase(std::remove(own.begin(), own.end(), c), own.end());
    if (own.empty())
        m_byPeer.erase(it);
}

void ConnectionRoster::refile(HttpConnection *connection)
{
    const auto found = m_places.find(connection);
    if (found == m_places.end())
        return;
    Place &place = *found;
    if (place.list != None)
        m_lists[place.list].erase(place.at);
    place.list = listFor(*connection);
    // Whatever it does now, it began just now: the end of its list.
    if (place.list != None)
        place.at = m_lists[place.list].insert(m_lists[place.list].end(), connection);
    if (place.list == Closing)
        countForPeer(connection, place, false);
}

void ConnectionRoster::remove(HttpConnection *connection)
{
    const auto found = m_places.find(connection);
    if (found == m_places.end())
        return;
    if (found->list != None)
        m_lists[found->list].erase(found->at);
    countForPeer(connection, *found, false);
    m_places.erase(found);
}

int ConnectionRoster::heldBy(const QHostAddress &peer) const
{
    const auto it = m_byPeer.constFind(peer);
    return it == m_byPeer.cend() ? 0 : int(it->size());
}

HttpConnection *ConnectionRoster::oldestClosing() const
{
    return m_lists[Closing].empty() ? nullptr : m_lists[Closing].front();
}

HttpConnection *ConnectionRoster::roomFor(std::chrono::milliseconds grace, bool anyAge, const QHostAddress *peer) const
{
    const auto now = Clock::now();
    const auto waitedEnough = [&](const HttpConnection &c, List list) {
        return (anyAge && list == KeptAlive) || now - c.phaseStart() >= grace;
    };
    if (peer) {
        // A network peer's own connections, at most its share: the same
        // order, looked at one by one.
        HttpConnection *chosen = nullptr;
        std::tuple<int, Clock::time_point> chosenRank;
        for (HttpConnection *c : m_byPeer.value(*peer)) {
            const List list = m_places.value(c).list;
            if ((list != KeptAlive && list != Stalled) || !waitedEnough(*c, list) || requestArrived(*c))
                continue;
            const auto rank = std::make_tuple(list == KeptAlive ? 0 : 1, c->phaseStart());
            if (!chosen || rank < chosenRank) {
                chosen = c;
                chosenRank = rank;
            }
        }
        return chosen;
    }
    for (const List list : {KeptAlive, Stalled}) {
        int looked = 0;
        for (HttpConnection *c : m_lists[list]) {
            // Each list runs from the longest waiting on: once one has not
            // waited long enough, none behind it has.
            if (++looked > ScanLimit || !waitedEnough(*c, list))
                break;
            if (!requestArrived(*c))
                return c;
        }
    }
    return nullptr;
}

} // namespace kelto::alpaca
