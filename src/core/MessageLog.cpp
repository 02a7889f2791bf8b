// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/MessageLog.h"

#include <QDateTime>

namespace kelto {

// Numbers and stores each message under the lock, then passes it on to the wrapped Messages.
MessageLog::MessageLog(Messages &shown) : m_shown(shown) {}

void MessageLog::show(const QString &text, const QString &title, Icon icon)
{
    {
        const std::lock_guard lock(m_mutex);
        m_entries.push_back({++m_last, QDateTime::currentMSecsSinceEpoch(), text});
        // Numbers keep counting when old entries go: after 201 messages the deque holds 2 to 201.
        if (m_entries.size() > Capacity)
            m_entries.pop_front();
    }
    // Outside the lock, so readers need not wait for the box.
    m_shown.show(text, title, icon);
}

void MessageLog::setOwner(QWidget *window) { m_shown.setOwner(window); }

std::vector<MessageLog::Entry> MessageLog::after(quint64 number) const
{
    const std::lock_guard lock(m_mutex);
    std::vector<Entry> newer;
    for (const Entry &e : m_entries)
        if (e.number > number)
            newer.push_back(e);
    return newer;
}

} // namespace kelto
