// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/MessageRelay.h"

#include "core/DriverState.h"

namespace kelto::indi {

MessageRelay::MessageRelay(DriverState &s, std::function<void(const QString &)> toClients)
    : m_s(s), m_inner(s.messages), m_toClients(std::move(toClients))
{
    s.messages = this;
}

MessageRelay::~MessageRelay()
{
    if (m_s.messages == this)
        m_s.messages = m_inner;
}

void MessageRelay::show(const QString &text, const QString &title, Icon icon)
{
    // Clients first: the operator's box may stay open for a long time.
    m_toClients(text);
    if (m_inner)
        m_inner->show(text, title, icon);
}

} // namespace kelto::indi
