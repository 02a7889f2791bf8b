// SPDX-License-Identifier: GPL-3.0-or-later
#include "ascom/ClientRegistry.h"

#include "ascom/ClientHost.h"
#include "ascom/Focuser.h"
#include "core/DriverError.h"

#include <QDebug>
#include <QHashFunctions>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

namespace kelto {

// Keeps one driver object per client key and settles when it goes back to the host. A lease finds
// or makes the client's entry and counts a call on it; the object is given up once the entry has
// been released and its last lease has ended, whichever comes later. The map and the leases share
// the entry, so one taken out of the map lives on until its calls are done. Nothing here locks, so
// the calls must come from one thread.
size_t qHash(const ClientKey &key, size_t seed) noexcept { return qHashMulti(seed, quint8(key.kind), key.id); }

struct ClientRegistry::Entry {
    ClientKind kind = ClientKind::Alpaca;
    QPointer<ClientHost> host;
    Focuser *focuser = nullptr;
    int calls = 0;
    bool retired = false;
    quint64 lastCall = 0;
    QHostAddress sharedPeer; // of its last call, where that is held to a share

    // Runs from both ends, the release and the end of a lease. The pointer is cleared before the
    // host is called, so a second pass finds nothing to release even if the first one threw.
    void releaseIfDone()
    {
        if (!retired || calls > 0 || !focuser)
            return;
        Focuser *f = std::exchange(focuser, nullptr);
        if (host)
            host->release(f);
    }
};

ClientRegistry::Lease::Lease(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) { ++m_entry->calls; }

ClientRegistry::Lease::~Lease()
{
    if (!m_entry)
        return;
    --m_entry->calls;
    // The call that released this client has been answered already; a
    // failure of the delayed release has nobody left to report to.
    try {
        // An exception leaving a destructor would end the process.
        m_entry->releaseIfDone();
    } catch (const std::exception &e) {
        qWarning().noquote() << "Releasing the object of a client that has gone failed:" << e.what();
    }
}

Focuser &ClientRegistry::Lease::focuser() const { return *m_entry->focuser; }

ClientRegistry::ClientRegistry(ClientHost &host, qsizetype maxAlpacaClients) : m_host(host)
{
    m_maxClients[std::size_t(ClientKind::Alpaca)] = maxAlpacaClients;
}

ClientRegistry::~ClientRegistry() = default;

std::optional<ClientRegistry::Lease> ClientRegistry::lease(const ClientKey &key, const QHostAddress &sharedPeer)
{
    std::shared_ptr<Entry> entry = m_entries.value(key);
    if (!entry) {
        std::optional<ClientKey> expiring;
        const qsizetype bound = maxClients(key.kind);
        if (bound > 0 && clientsOf(key.kind) >= bound) {
            expiring = clientToExpire(key.kind);
            if (!expiring)
                return std::nullopt;
        }
        entry = std::make_shared<Entry>();
        entry->kind = key.kind;
        entry->host = &m_host;
        entry->focuser = m_host.create();
        m_entries.insert(key, entry);
        // Released only after the new object exists: in a process started by clients, the host
        // takes the release of its last object as the end of the process.
        if (expiring) {
            // The new client's call goes on whatever the old object's
            // release runs into.
            try {
                release(*expiring);
            } catch (const DriverError &e) {
                qWarning().noquote() << "Releasing the object of a client that had gone quiet failed:"
                                     << e.description();
            }
        }
    }
    entry->lastCall = ++m_calls;
    entry->sharedPeer = sharedPeer;
    return Lease(std::move(entry));
}

// Reads the peer noted by the client's last lease, so that lease comes first. With a share of 2,
// one other connected client of the peer lets this one in, two do not.
bool ClientRegistry::withinShare(const ClientKey &key) const
{
    const std::shared_ptr<Entry> self = m_entries.value(key);
    const int share = m_shares[std::size_t(key.kind)];
    if (!self || share <= 0 || self->sharedPeer.isNull())
        return true;
    int connected = 0;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const Entry &e = *it.value();
        if (it.key() != key && e.kind == key.kind && e.sharedPeer == self->sharedPeer && e.focuser &&
            e.focuser->isClientConnected())
            ++connected;
    }
    return connected < share;
}

qsizetype ClientRegistry::clientsOf(ClientKind kind) const
{
    return std::count_if(m_entries.cbegin(), m_entries.cend(),
                         [kind](const std::shared_ptr<Entry> &e) { return e->kind == kind; });
}

// Of idle, unconnected clients with last calls 7 and 9, the one with 7 goes.
std::optional<ClientKey> ClientRegistry::clientToExpire(ClientKind kind) const
{
    std::optional<ClientKey> chosen;
    quint64 oldest = 0;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const Entry &e = *it.value();
        if (e.kind != kind || e.calls > 0 || !e.focuser || e.focuser->isClientConnected())
            continue;
        if (!chosen || e.lastCall < oldest) {
            chosen = it.key();
            oldest = e.lastCall;
        }
    }
    return chosen;
}

void ClientRegistry::release(const ClientKey &key)
{
    // Out of the map first: the key's next lease makes a new object even while calls still hold
    // the old one.
    const std::shared_ptr<Entry> entry = m_entries.take(key);
    if (!entry)
        return;
    entry->retired = true;
    entry->releaseIfDone();
}

} // namespace kelto
