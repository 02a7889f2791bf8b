// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QHostAddress>

#include <chrono>
#include <list>
#include <vector>

namespace kelto::alpaca {

class HttpConnection;

// The listener's connections filed by what they are doing, each list in
// the order they began it, so that counting them and finding the one to
// close for a newcomer costs the same however many are held:
//   kept alive  waiting for a next request after an answer
//   stalled     silent since opened, sending a request, or not taking an answer
//   closing     the last answer out, lingering until the peer closes
// A connection being answered is in none of them: it is never cut off.
class ConnectionRoster {
public:
    using Clock = std::chrono::steady_clock;

    // `peerOnThisMachine`: its peer is not held to a network peer's share.
    void add(HttpConnection *connection, bool peerOnThisMachine);
    // Its phase changed, or a stalled answer made progress.
    void refile(HttpConnection *connection);
    void remove(HttpConnection *connection);

    // Connections that hold a place (closing ones not counted).
    int held() const { return int(m_places.size() - m_lists[Closing].size()); }
    // Places a network peer holds; 0 for a peer on this machine.
    int heldBy(const QHostAddress &peer) const;
    int closing() const { return int(m_lists[Closing].size()); }
    HttpConnection *oldestClosing() const;

    // The connection to close to make room, or none: the kept-alive one
    // that has waited longest for its next request, failing that the one
    // stalled longest, each only once it has been so for `grace` (a
    // kept-alive one whatever its age when `anyAge`).  One whose next
    // request has arrived but not been read yet is not waiting, and is
    // passed over.  With `peer`, only that network peer's own connections.
    HttpConnection *roomFor(std::chrono::milliseconds grace, bool anyAge, const QHostAddress *peer = nullptr) const;

private:
    enum List { KeptAlive, Stalled, Closing, Lists, None = Lists };
    struct Place {
        List list = None;
        std::list<HttpConnection *>::iterator at;
        bool counted = false; // in its network peer's share
    };

    static List listFor(const HttpConnection &c);
    void countForPeer(HttpConnection *c, Place &place, bool count);

    std::list<HttpConnection *> m_lists[Lists];
    QHash<HttpConnection *, Place> m_places;
    // The places of network peers (each at most its share, and a few).
    QHash<QHostAddress, std::vector<HttpConnection *>> m_byPeer;
};

} // namespace kelto::alpaca
