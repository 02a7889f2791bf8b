// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QThread>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>

namespace kelto {

class ThreadMailbox;

// A thread of its own for one network interface's sockets, so that its
// clients are answered while the driver's thread waits on the device.
// Objects are made on it (and destroyed on it) through call(); the driver's
// thread hands it work through post().
class ServerThread {
public:
    explicit ServerThread(const QString &name);
    // Waits for the thread to end; objects made on it must be gone by then,
    // and work posted but not run yet is dropped.
    ~ServerThread();
    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;

    // Runs `f` on the thread and waits for its result (or its exception).
    // Never called from the thread itself.
    template <class F>
    auto call(F &&f) -> std::invoke_result_t<F>
    {
        std::packaged_task<std::invoke_result_t<F>()> task(std::forward<F>(f));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

    // Any thread: `work` runs on the thread, after everything posted before.
    void post(std::function<void()> work);

    // post() as a function that may outlive this object: what it is handed
    // once the thread has ended is dropped.
    std::function<void(std::function<void()>)> poster() const;

private:
    // Where posted work goes, until the thread ends.
    struct Door {
        std::mutex mutex;
        ThreadMailbox *mailbox = nullptr;
        void post(std::function<void()> work);
    };

    QThread m_thread;
    std::shared_ptr<Door> m_door;
};

} // namespace kelto
