// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DriverThreadQueue.h"

#include "core/Pause.h"
#include "core/StateBoard.h"

#include <QDebug>

#include <algorithm>
#include <exception>

namespace kelto {

DriverThreadQueue::DriverThreadQueue(StateBoard &board, QObject *parent) : QObject(parent), m_board(board) {}

DriverThreadQueue::~DriverThreadQueue() = default;

void DriverThreadQueue::post(std::function<void()> work, Order order)
{
    const std::lock_guard lock(m_mutex);
    m_items.push_back({std::move(work), order});
    scheduleDrain();
}

// With the lock held.
void DriverThreadQueue::scheduleDrain()
{
    if (m_drainScheduled || m_waitingForExchange)
        return;
    m_drainScheduled = true;
    QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

bool DriverThreadQueue::takeRunnable(Item &item)
{
    // Urgent items first, in the order they came; the others only while
    // none of them runs.
    auto next = std::find_if(m_items.begin(), m_items.end(), [](const Item &i) { return i.order == Order::Urgent; });
    if (next == m_items.end()) {
        if (m_inTurnRunning || m_items.empty())
            return false;
        next = m_items.begin();
    }
    item = std::move(*next);
    m_items.erase(next);
    return true;
}

void DriverThreadQueue::drain()
{
    {
        const std::lock_guard lock(m_mutex);
        m_drainScheduled = false;
        if (DeviceExchangeScope::active()) {
            // A pause inside an exchange delivers posted events too; the
            // items wait for the reply and then come at the next round.
            m_waitingForExchange = true;
            DeviceExchangeScope::whenClosed([this] {
                const std::lock_guard lock(m_mutex);
                m_waitingForExchange = false;
                if (!m_items.empty())
                    scheduleDrain();
            });
            return;
        }
    }
    for (;;) {
        Item item;
        {
            const std::lock_guard lock(m_mutex);
            if (!takeRunnable(item))
                return;
            // Urgent items handed over while this one runs are served inside
            // its pauses by a drain of their own.
            if (!m_items.empty())
                scheduleDrain();
        }
        {
            // The next in turn waits, whatever this one's pauses serve.
            struct Turn {
                bool &running;
                bool mine;
                ~Turn()
                {
                    if (mine)
                        running = false;
                }
            } turn{m_inTurnRunning, item.order == Order::InTurn};
            if (turn.mine)
                m_inTurnRunning = true;
            try {
                item.work();
            } catch (const std::exception &e) {
                qWarning().noquote() << "A client's call on the driver's thread failed:" << e.what();
            }
        }
        m_board.publish();
    }
}

} // namespace kelto
