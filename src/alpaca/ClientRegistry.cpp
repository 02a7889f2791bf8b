// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/ClientRegistry.h"

#include "ascom/ClientHost.h"
#include "ascom/Focuser.h"
#include "core/DriverError.h"
#include "alpaca/AlpacaLog.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace kelto::alpaca {

// Keeps one driver object per ClientID and lends it out through leases that count the calls in
// progress. A lease finds or creates the entry and stamps it with the request's number and peer;
// when the places are full, an idle, unconnected client is chosen to give way. Disconnecting takes
// the entry out of the map and retires it. The object goes back to the host once the entry is
// retired and its count is 0, which either the disconnect or the last lease to end brings about.
struct ClientRegistry::Entry {
    // Turns null when the host is destroyed, so a lease that outlives it releases nothing.
    QPointer<ClientHost> host;
    Focuser *focuser = nullptr;
    int calls = 0;
    bool retired = false;
    // A running request number, not a time: the smaller, the longer the client has been quiet.
    quint64 lastRequest = 0;
    QHostAddress peer; // of its last request

    void releaseIfDone()
    {
        if (!retired || calls > 0 || !focuser)
            return;
        // Cleared before the release, so a second pass through here cannot release the same object
        // again.
        Focuser *f = std::exchange(focuser, nullptr);
        if (host)
            host->release(f);
    }
};

ClientRegistry::Lease::Lease(std::shared_ptr<Entry> entry) : m_entry(std::move(entry))
{
    // Moving a lease does not count again: the entry pointer moves along, and the emptied lease is
    // skipped in the destructor.
    ++m_entry->calls;
}

ClientRegistry::Lease::~Lease()
{
    if (!m_entry)
        return;
    --m_entry->calls;
    // The request that disconnected this client has been answered already;
    // a failure of the delayed release has nobody left to report to.
    try {
        m_entry->releaseIfDone();
    } catch (const std::exception &e) {
        qCWarning(lcAlpaca, "Releasing a disconnected client's object failed: %s", e.what());
    }
}

Focuser &ClientRegistry::Lease::focuser() const
{
    return *m_entry->focuser;
}

ClientRegistry::ClientRegistry(ClientHost &host, qsizetype maxClients) : m_host(host), m_maxClients(maxClients) {}

ClientRegistry::~ClientRegistry() = default;

std::optional<ClientRegistry::Lease> ClientRegistry::lease(quint32 clientId, const QHostAddress &peer)
{
    std::shared_ptr<Entry> entry = m_entries.value(clientId);
    if (!entry) {
        std::optional<quint32> expiring;
        if (m_entries.size() >= m_maxClients) {
            // Chosen before the new entry is inserted, which has no call and no connection yet and
            // could otherwise be picked itself. With nobody to give way, nothing is created.
            expiring = clientToExpire();
            if (!expiring)
                return std::nullopt;
        }
        entry = std::make_shared<Entry>();
        entry->host = &m_host;
        entry->focuser = m_host.create();
        m_entries.insert(clientId, entry);
        if (expiring) {
            // The new client's request goes on whatever the old object's
            // release runs into.
            try {
                disconnect(*expiring);
            } catch (const DriverError &e) {
                qCWarning(lcAlpaca).noquote() << QStringLiteral("Releasing the object of a client that had gone "
                                                                "quiet failed: ") + e.description();
            }
        }
    }
    entry->lastRequest = ++m_requests;
    entry->peer = peer;
    return Lease(std::move(entry));
}

bool ClientRegistry::withinShare(quint32 clientId) const
{
    // A ClientID without an entry has no known peer to count against and is let through.
    const std::shared_ptr<Entry> self = m_entries.value(clientId);
    if (!self)
        return true;
    int connected = 0;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const Entry &e = *it.value();
        // With a share of 8, a network peer with 7 other clients connected may connect this one;
        // with 8 it may not.
        if (it.key() != clientId && e.peer == self->peer && e.focuser && e.focuser->isClientConnected())
            ++connected;
    }
    return m_share.allows(self->peer, connected);
}

std::optional<quint32> ClientRegistry::clientToExpire() const
{
    std::optional<quint32> chosen;
    quint64 oldest = 0;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const Entry &e = *it.value();
        if (e.calls > 0 || !e.focuser || e.focuser->isClientConnected())
            continue;
        // Of idle clients last heard at requests 5, 9 and 3, the one at 3 is chosen.
        if (!chosen || e.lastRequest < oldest) {
            chosen = it.key();
            oldest = e.lastRequest;
        }
    }
    return chosen;
}

void ClientRegistry::disconnect(quint32 clientId)
{
    // Out of the map at once, so a later request under this ClientID gets a new entry while calls
    // on the old one finish.
    const std::shared_ptr<Entry> entry = m_entries.take(clientId);
    if (!entry)
        return;
    entry->retired = true;
    entry->releaseIfDone();
}

} // namespace kelto::alpaca
