// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QtGlobal>

#include <array>
#include <memory>
#include <optional>

namespace kelto {

class ClientHost;
class Focuser;

// The protocols the driver's clients speak, each numbering its clients in a
// key space of its own.
enum class ClientKind : quint8 {
    Alpaca, // a ClientID, chosen by the client (0: requests without one)
    Indi,   // a connection, numbered by the INDI server
};
inline constexpr std::size_t ClientKinds = 2;

// One client of the driver.
struct ClientKey {
    ClientKind kind = ClientKind::Alpaca;
    quint64 id = 0;

    bool operator==(const ClientKey &) const = default;
};

size_t qHash(const ClientKey &key, size_t seed = 0) noexcept;

// One driver object per client, as an in-process client holds one: the
// object for a key is made at that client's first call and released when
// the client lets go of it, so the driver's object count, Connected and
// release rules apply to every client unchanged.  Used on the driver's
// thread only.
//
// A key space may be bounded.  An Alpaca client never says it has gone for
// good, and a web page can make up any number of ClientIDs: when a new
// ClientID finds every place of its space taken, the object of the client
// that is not connected and has gone longest without a call gives way.  A
// connected client keeps its object however quiet it is (a long exposure).
// The new object is made before the old one goes, so the count of a process
// that clients started never passes through zero.  An INDI connection is a
// client for as long as it is open; the INDI server bounds how many are.
//
// A key space may also give each peer on the network a share: a peer that
// holds that many connected clients connects no more (see withinShare()),
// so that no computer holds every place and keeps a new client's connect,
// and with it its halt, out.
//
// A call on an object may let other calls run (the driver's pauses), and one
// of them may release the same client (its disconnect, its connection
// closing): the object then goes once the last call holding it has returned.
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

    // Alpaca ClientIDs are bounded at `maxAlpacaClients`, INDI connections
    // by their server alone.
    explicit ClientRegistry(ClientHost &host, qsizetype maxAlpacaClients = DefaultMaxClients);
    // Objects still held stay with the host, which drops them at shutdown.
    ~ClientRegistry();
    ClientRegistry(const ClientRegistry &) = delete;
    ClientRegistry &operator=(const ClientRegistry &) = delete;

    // The client's object, made at its first use; none when its key space
    // is bounded and every place in it is held by a client that is
    // connected or in a call.  Making the object may throw DriverError.
    // `sharedPeer`: the network peer the call came from, where it is held
    // to a share (null: it is not, a program on this machine say).
    std::optional<Lease> lease(const ClientKey &key, const QHostAddress &sharedPeer = {});

    // The client may connect: the peer of its last call holds fewer
    // connected clients of its kind than the share, this one not counted.
    bool withinShare(const ClientKey &key) const;
    // Connected clients one network peer may hold in a key space; 0: no share.
    void setShare(ClientKind kind, int perPeer) { m_shares[std::size_t(kind)] = perPeer; }
    int share(ClientKind kind) const { return m_shares[std::size_t(kind)]; }

    // The client has let go (a disconnect) or gone (its connection closed):
    // its object goes once no call holds it, and its next call starts a new
    // one.  The release notice may throw DriverError.
    void release(const ClientKey &key);

    qsizetype clients() const { return m_entries.size(); }
    // The bound of a key space; 0 for none.
    qsizetype maxClients(ClientKind kind) const { return m_maxClients[std::size_t(kind)]; }

private:
    // The client of this kind whose object gives way to a new one, if any may.
    std::optional<ClientKey> clientToExpire(ClientKind kind) const;
    qsizetype clientsOf(ClientKind kind) const;

    ClientHost &m_host;
    std::array<qsizetype, ClientKinds> m_maxClients{};
    std::array<int, ClientKinds> m_shares{};
    QHash<ClientKey, std::shared_ptr<Entry>> m_entries;
    quint64 m_calls = 0;
};

} // namespace kelto
