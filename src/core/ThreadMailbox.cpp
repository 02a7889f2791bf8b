// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ThreadMailbox.h"

#include <utility>

namespace kelto {

// Queues closures under a lock; post() schedules one drain() per batch, which Qt's event loop runs
// on the object's own thread.
ThreadMailbox::ThreadMailbox(QObject *parent) : QObject(parent) {}

ThreadMailbox::~ThreadMailbox() = default;

void ThreadMailbox::post(std::function<void()> work)
{
    const std::lock_guard lock(m_mutex);
    m_items.push_back(std::move(work));
    if (std::exchange(m_drainScheduled, true))
        return;
    QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void ThreadMailbox::drain()
{
    std::deque<std::function<void()>> items;
    {
        const std::lock_guard lock(m_mutex);
        // Cleared together with the swap, so a later post schedules a new drain.
        m_drainScheduled = false;
        items.swap(m_items);
    }
    // Runs unlocked, so an item may itself call post().
    for (const std::function<void()> &item : items)
        item();
}

} // namespace kelto
