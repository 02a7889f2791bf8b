// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/ClientShare.h"

#include <QHash>
#include <QHostAddress>
#include <QtGlobal>
#include <memory>
#include <optional>

namespace kelto {
class ClientHost;
class Focuser;
} // namespace kelto

namespace kelto::alpaca {

// One driver object per network client, as an in-process client holds one: the
// object for a ClientID is created at that client's first request and
// released when it disconnects, so the driver's object count, Connected
// and release rules apply to network clients unchanged.  Requests without
// a ClientID (0) share one object.
//
// A network client never says it has gone for good, and a web page can
// make up any number of ClientIDs, so the objects are bounded: when a new
// ClientID finds every place taken, the object of the client that is not
// connected and has gone longest without a request gives way.  A connected
// client keeps its object however quiet it is (a long exposure), but a
// peer on the network connects no more clients than its share (see
// ClientShare), so that no computer holds every place.  The new object is
// made before the old one goes, so the count of a process that clients
// started never passes through zero.
//
// A call on an object may let other requests run (the driver's pauses), and
// one of them may disconnect the same client: the release then waits until
// the last call using the object has returned.
class ClientRegistry {
    struct Entry;

public:
    // Holds a client's object for the length of one call.
    class Lease {
    public:
        explicit Lease(std::shared_ptr<Entry> entry);
        Lease(Lease &&) noexcept = default;
        Lease &operator=(Lease &&) = delete;
        Lease(const Lease &) = delete;
        ~Lease();
        Focuser &focuser() const;

    private:
        std::shared_ptr<Entry> m_entry;
    };

    static constexpr qsizetype DefaultMaxClients = 64;

    explicit ClientRegistry(ClientHost &host, qsizetype maxClients = DefaultMaxClients);
    // Objects still held stay with the host, which drops them at shutdown.
    ~ClientRegistry();
    ClientRegistry(const ClientRegistry &) = delete;
    ClientRegistry &operator=(const ClientRegistry &) = delete;

    // The client's object, created on first use; none when maxClients other
    // clients already hold one and all of them are connected or in a call.
    // `peer`: where its request came from.
    std::optional<Lease> lease(quint32 clientId, const QHostAddress &peer);

    // The client may connect: the peer its last request came from holds
    // fewer connected clients than its share, this one not counted.
    bool withinShare(quint32 clientId) const;
    void setShare(const ClientShare &share) { m_share = share; }
    const ClientShare &share() const { return m_share; }

    // The client is gone; its next request starts a new object.
    void disconnect(quint32 clientId);

    qsizetype clients() const { return m_entries.size(); }

private:
    // The client whose object gives way to a new one, if any may.
    std::optional<quint32> clientToExpire() const;

    ClientHost &m_host;
    qsizetype m_maxClients;
    ClientShare m_share;
    QHash<quint32, std::shared_ptr<Entry>> m_entries;
    quint64 m_requests = 0;
};

} // namespace kelto::alpaca
