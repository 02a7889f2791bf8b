// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/ClientObjectMap.h"

#include "ascom/ClientHost.h"

namespace kelto::indi {

Focuser &ClientObjectMap::object(quint64 client)
{
    Focuser *&f = m_objects[client];
    if (!f) {
        try {
            f = m_host.create();
        } catch (...) {
            // operator[] has already inserted a null entry; a failed creation must not leave it
            // behind.
            m_objects.remove(client);
            throw;
        }
    }
    return *f;
}

void ClientObjectMap::release(quint64 client)
{
    // take removes the entry too, so a second release does nothing.
    if (Focuser *f = m_objects.take(client))
        m_host.release(f);
}

} // namespace kelto::indi
