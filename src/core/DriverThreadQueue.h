// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

namespace kelto {

class StateBoard;

// Work that the threads serving clients hand to the driver's thread: the
// commands, and the traffic-log lines of the reads they answered
// themselves.  Items run in the order they were handed over, where the
// driver's thread serves events (when idle, and inside the pauses of a
// connect or a move), never inside a device exchange: an item that comes
// due during one waits until its reply is in.  An item handed over while
// another runs may run inside that one's pauses, as a second client's call
// always could.
class DriverThreadQueue : public QObject {
    Q_OBJECT
public:
    // Lives on the driver's thread; `board` is published after every item.
    explicit DriverThreadQueue(StateBoard &board, QObject *parent = nullptr);
    ~DriverThreadQueue() override;

    // Any thread.
    void post(std::function<void()> work);

private:
    // Invoked by name: Qt's posted call then carries nothing of ours.
    Q_INVOKABLE void drain();
    void scheduleDrain();

    StateBoard &m_board;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_items;
    bool m_drainScheduled = false;
    bool m_waitingForExchange = false;
};

} // namespace kelto
