// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MessageRelay.h"

namespace kelto {

void MessageRelay::show(const QString &text, const QString &title, Icon icon)
{
    // Clients first: the operator's box may stay open for a long time.
    if (m_clients)
        m_clients(text);
    m_service.show(text, title, icon);
}

} // namespace kelto
