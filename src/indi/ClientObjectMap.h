// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QtGlobal>

namespace kelto {
class ClientHost;
class Focuser;
} // namespace kelto

namespace kelto::indi {

// The INDI clients' driver objects, by session number.  Used on the
// driver's thread only.
class ClientObjectMap {
public:
    explicit ClientObjectMap(ClientHost &host) : m_host(host) {}
    // Objects still held stay with the host, which drops them at shutdown.
    ~ClientObjectMap() = default;
    ClientObjectMap(const ClientObjectMap &) = delete;
    ClientObjectMap &operator=(const ClientObjectMap &) = delete;

    // The client's object, made at its first use (its creation may throw
    // DriverError).
    Focuser &object(quint64 client);
    // The client has gone: its object, if it has one, is released.
    void release(quint64 client);

private:
    ClientHost &m_host;
    QHash<quint64, Focuser *> m_objects;
};

} // namespace kelto::indi
