// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DriverThreadQueue.h"

#include "core/Pause.h"
#include "core/StateBoard.h"

#include <QDebug>

#include <exception>

namespace kelto {

DriverThreadQueue::DriverThreadQueue(StateBoard &board, QObject *parent) : QObject(parent), m_board(board) {}

DriverThreadQueue::~DriverThreadQueue() = default;

void DriverThreadQueue::post(std::function<void()> work)
{
    const std::lock_guard lock(m_mutex);
    m_items.push_back(std::move(work));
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
        std::function<void()> item;
        {
            const std::lock_guard lock(m_mutex);
            if (m_items.empty())
                return;
            item = std::move(m_items.front());
            m_items.pop_front();
            // Items handed over while this one runs are served inside its
            // pauses by a drain of their own.
            if (!m_items.empty())
                scheduleDrain();
        }
        try {
            item();
        } catch (const std::exception &e) {
            qWarning().noquote() << "A client's call on the driver's thread failed:" << e.what();
        }
        m_board.publish();
    }
}

} // namespace kelto
