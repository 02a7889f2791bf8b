/*
 * Gives each client id its own focuser object, made by the host on the first lease and shared by
 * that client's later calls. A lease counts as a running call for as long as it lives.
 * Disconnecting only marks the entry as retired, so the object goes back to the host when the last
 * lease on it ends.
 */
#include "platform/alpaca/ClientRegistry.h"

#include "ascom/ClientHost.h"
#include "platform/alpaca/AlpacaLog.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace kelto::alpaca {

struct ClientRegistry::Entry {
    QPointer<ClientHost> host;
    Focuser *focuser = nullptr;
    int calls = 0;
    bool retired = false;

    void releaseIfDone()
    {
        if (!retired || calls > 0 || !focuser)
            return;
        // Cleared before the release, so a later call, even after a release that threw, does not
        // hand the object back twice.
        Focuser *f = std::exchange(focuser, nullptr);
        if (host)
            host->release(f);
    }
};

ClientRegistry::Lease::Lease(std::shared_ptr<Entry> entry) : m_entry(std::move(entry))
{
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
    // The lease's own count keeps releaseIfDone() from clearing this pointer.
    return *m_entry->focuser;
}

ClientRegistry::ClientRegistry(ClientHost &host, qsizetype maxClients) : m_host(host), m_maxClients(maxClients) {}

ClientRegistry::~ClientRegistry() = default;

std::optional<ClientRegistry::Lease> ClientRegistry::lease(quint32 clientId)
{
    auto it = m_entries.find(clientId);
    if (it == m_entries.end()) {
        if (m_entries.size() >= m_maxClients)
            return std::nullopt;
        auto entry = std::make_shared<Entry>();
        entry->host = &m_host;
        entry->focuser = m_host.create();
        it = m_entries.insert(clientId, std::move(entry));
    }
    return Lease(it.value());
}

void ClientRegistry::disconnect(quint32 clientId)
{
    // Taken out of the map first, so a later lease for the same id gets a new object while running
    // calls finish on the old one.
    const std::shared_ptr<Entry> entry = m_entries.take(clientId);
    if (!entry)
        return;
    entry->retired = true;
    entry->releaseIfDone();
}

} // namespace kelto::alpaca
