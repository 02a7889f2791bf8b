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
// themselves.  Items run where the driver's thread serves events (when
// idle, and inside the pauses of the poll cycle, a move or the operator's
// own work), never inside a device exchange: an item that comes due during
// one waits until its reply is in.
//
// Items run in the order they were handed over, one after the other: an
// item handed over while another runs waits for that one to end, even when
// the running one pauses, rather than running inside its pause.  Urgent
// items (a Halt, the log's lines) do not wait their turn: they run at the
// next round of events, inside a running item's pause too.
class DriverThreadQueue : public QObject {
    Q_OBJECT
public:
    enum class Order {
        InTurn,
        Urgent,
    };

    // Lives on the driver's thread; `board` is published after every item.
    explicit DriverThreadQueue(StateBoard &board, QObject *parent = nullptr);
    ~DriverThreadQueue() override;

    // Any thread.
    void post(std::function<void()> work, Order order = Order::InTurn);

private:
    struct Item {
        std::function<void()> work;
        Order order;
    };

    // Invoked by name: Qt's posted call then carries nothing of ours.
    Q_INVOKABLE void drain();
    void scheduleDrain();
    // With the lock held: the next item that may run now, if any.
    bool takeRunnable(Item &item);

    StateBoard &m_board;
    std::mutex m_mutex;
    std::deque<Item> m_items;
    bool m_drainScheduled = false;
    bool m_waitingForExchange = false;
    // Driver's thread: an item that waits its turn is running.
    bool m_inTurnRunning = false;
};

} // namespace kelto
