// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/StateBoard.h"

#include <QAbstractEventDispatcher>

namespace kelto {

StateBoard::StateBoard(const DriverState &state, QObject *parent) : QObject(parent), m_state(state)
{
    m_current = snapshotOf(m_state);
    // Before the thread waits, and at the start of every round of events
    // (a loop that serves events without waiting never blocks).
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &StateBoard::publish);
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &StateBoard::publish);
    }
}

StateBoard::~StateBoard() = default;

void StateBoard::publish()
{
    const StateSnapshot now = snapshotOf(m_state);
    {
        const std::lock_guard lock(m_mutex);
        if (now == m_current)
            return;
        m_current = now;
    }
    emit changed();
}

StateSnapshot StateBoard::read() const
{
    const std::lock_guard lock(m_mutex);
    return m_current;
}

} // namespace kelto
