#pragma once

#include <QObject>
#include <QThread>

#include <functional>
#include <type_traits>

namespace kelto {

// A thread of its own for one network interface's sockets, so that its
// clients are answered while the driver's thread waits on the device.
// Objects are made on it (and destroyed on it) through call().
class ServerThread {
public:
    explicit ServerThread(const QString &name);
    // Waits for the thread to end; objects made on it must be gone by then.
    ~ServerThread();
    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;

    // Runs `f` on the thread and waits for its result.  Never called from
    // the thread itself, nor while the thread waits for the caller.
    template <class F>
    auto call(F &&f) -> std::invoke_result_t<F>
    {
        using Result = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(m_context, std::forward<F>(f), Qt::BlockingQueuedConnection);
        } else {
            Result result{};
            QMetaObject::invokeMethod(
                m_context, [&] { result = f(); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }

    QThread *thread() { return &m_thread; }

private:
    QThread m_thread;
    QObject *m_context;
};

} // namespace kelto
