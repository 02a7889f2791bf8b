// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

namespace kelto {

// Work handed to the thread this object lives on, from any thread.  The
// items travel under a lock of our own rather than inside Qt's posted
// events, so what one thread hands the other is ordered (and seen so by
// ThreadSanitizer) whatever Qt uses inside.  Items run in the order posted;
// those still waiting when the object goes are dropped.
class ThreadMailbox : public QObject {
    Q_OBJECT
public:
    explicit ThreadMailbox(QObject *parent = nullptr);
    ~ThreadMailbox() override;

    // Any thread.
    void post(std::function<void()> work);

private:
    // Invoked by name: Qt's posted call then carries nothing of ours.
    Q_INVOKABLE void drain();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_items;
    bool m_drainScheduled = false;
};

} // namespace kelto
