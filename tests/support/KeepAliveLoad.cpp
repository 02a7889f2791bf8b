// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/KeepAliveLoad.h"

#include <QElapsedTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kelto::test {

namespace {

using Clock = std::chrono::steady_clock;

// Generates HTTP load from several threads, each running one Worker with its own epoll instance
// and its own share of the clients. A client goes round open(), onEvent(), send() and take(); a
// lost or refused connection goes through drop() and later() back to open(). Workers share only
// the options, which they read, and the stop flag, so their figures need no lock: stop() reads
// them after joining the thread.
double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// What a whole answer at the front of `in` says; false while it is not all in.
bool takeAnswer(QByteArray &in, int &status, bool &closes)
{
    // The head ends at the blank line and the body is as long as Content-Length says, or zero
    // without one. With the blank line at 60 and a length of 25, the answer is whole at 60 + 4 +
    // 25 = 89 bytes; bytes after that stay in the buffer.
    const qsizetype end = in.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QByteArray head = in.left(end).toLower();
    qsizetype length = 0;
    if (const qsizetype at = head.indexOf("\ncontent-length:"); at >= 0)
        length = head.mid(at + 16, head.indexOf('\r', at + 1) - at - 16).trimmed().toLongLong();
    if (in.size() < end + 4 + length)
        return false;
    status = head.mid(9, 3).toInt();
    closes = head.contains("\nconnection: close");
    in.remove(0, end + 4 + length);
    return true;
}

} // namespace

struct KeepAliveLoad::Worker {
    struct Client {
        int fd = -1;
        quint32 id = 0;
        bool connecting = false;
        quint64 connection = 0; // one up with every connect
        bool everServed = false;
        QByteArray request;
        QByteArray in;
        Clock::time_point sentAt;
        Clock::time_point retryAt;
    };

    Worker(const LoadOptions &options, int first, int count) : options(options)
    {
        epoll = ::epoll_create1(EPOLL_CLOEXEC);
        for (int i = 0; i < count; ++i) {
            auto c = std::make_unique<Client>();
            // With firstClientId 1000 and first 3, this worker's clients are 1003, 1004 and so on.
            // The number is put into the target once, as a client's request stays the same.
            c->id = options.firstClientId + quint32(first + i);
            QByteArray target = options.target;
            target.replace("{id}", QByteArray::number(c->id));
            c->request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            clients.push_back(std::move(c));
        }
    }
    ~Worker()
    {
        for (const auto &c : clients)
            if (c->fd >= 0)
                ::close(c->fd);
        ::close(epoll);
    }

    void open(Client &c)
    {
        ++c.connection;
        c.in.clear();
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (c.fd < 0) {
            ++figures.failedConnects;
            later(c);
            return;
        }
        const int one = 1;
        ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(options.port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ++figures.connects;
        c.connecting = true;
        if (::connect(c.fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
            ++figures.failedConnects;
            drop(c, false);
            return;
        }
        epoll_event e{};
        // A non-blocking connect is usually still under way here; the socket turns writable when
        // it has ended, and onEvent() then asks for the outcome.
        e.events = EPOLLIN | EPOLLOUT;
        e.data.ptr = &c;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, c.fd, &e);
    }

    void send(Client &c)
    {
        c.sentAt = Clock::now();
        // A request of a hundred bytes always fits the socket's buffer.
        if (::send(c.fd, c.request.constData(), size_t(c.request.size()), MSG_NOSIGNAL) != c.request.size())
            drop(c, true);
    }

    // The connection is given up; the client connects again after its pause.
    void drop(Client &c, bool closedUnder)
    {
        if (closedUnder)
            ++figures.closedUnder;
        if (c.fd >= 0) {
            ::epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
            ::close(c.fd);
        }
        c.fd = -1;
        later(c);
    }

    void later(Client &c)
    {
        c.retryAt = Clock::now() + std::chrono::milliseconds(options.retryMs);
        // The pause is the same for every client, so adding at the back keeps the queue sorted by
        // due time and run() need look only at the front.
        waiting.push_back(&c);
    }

    void onEvent(Client &c, quint32 events)
    {
        if (c.connecting) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0 || (events & (EPOLLERR | EPOLLHUP))) {
                ++figures.failedConnects;
                drop(c, false);
                return;
            }
            c.connecting = false;
            epoll_event e{};
            // From here on only input matters. A connected socket is nearly always writable, so
            // leaving EPOLLOUT set would wake the loop again and again.
            e.events = EPOLLIN;
            e.data.ptr = &c;
            ::epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &e);
            send(c);
            return;
        }
        char buffer[16 * 1024];
        for (;;) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                c.in.append(buffer, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // The server closed (or reset) the connection: what came before
            // it still counts.
            take(c);
            // take() may have dropped the connection itself, after an answer other than 200 for
            // instance; a second drop() would queue the client twice.
            if (c.fd >= 0)
                drop(c, true);
            return;
        }
        take(c);
    }

    void take(Client &c)
    {
        int status = 0;
        bool closes = false;
        while (c.fd >= 0 && takeAnswer(c.in, status, closes)) {
            const auto now = Clock::now();
            if (status != 200) {
                ++figures.refusals;
                drop(c, false);
                return;
            }
            ++figures.answers;
            figures.ms.push_back(msBetween(c.sentAt, now));
            c.everServed = true;
            if (closes) {
                // The server announced this close in its answer, so it is not counted in
                // closedUnder.
                drop(c, false);
                return;
            }
            if (options.pauseMs > 0) {
                pausing.push_back({&c, c.connection, now + std::chrono::milliseconds(options.pauseMs)});
                return;
            }
            send(c);
        }
    }

    void run(const std::atomic<bool> &stop)
    {
        QElapsedTimer clock;
        clock.start();
        for (const auto &c : clients)
            open(*c);
        epoll_event events[256];
        while (!stop.load(std::memory_order_relaxed)) {
            // The timeout of 5 ms bounds how long an idle worker takes to notice the stop flag or
            // a due client. A failed wait gives -1, and the loop below then does nothing.
            const int n = ::epoll_wait(epoll, events, 256, 5);
            for (int i = 0; i < n; ++i)
                onEvent(*static_cast<Client *>(events[i].data.ptr), events[i].events);
            const auto now = Clock::now();
            while (!waiting.empty() && waiting.front()->retryAt <= now) {
                Client *c = waiting.front();
                waiting.pop_front();
                open(*c);
            }
            while (!pausing.empty() && pausing.front().due <= now) {
                const Pause p = pausing.front();
                pausing.pop_front();
                // The connection it paused on may have gone meanwhile.
                if (p.client->connection == p.connection && p.client->fd >= 0)
                    send(*p.client);
            }
        }
        figures.seconds = double(clock.nsecsElapsed()) / 1e9;
        figures.clientsServed =
            int(std::count_if(clients.begin(), clients.end(), [](const auto &c) { return c->everServed; }));
    }

    // Refers to the m_options of the KeepAliveLoad, which therefore has to outlive the worker.
    const LoadOptions &options;
    int epoll = -1;
    // Held by pointer so that a client's address stays the same: epoll and the two queues keep raw
    // pointers to it.
    std::vector<std::unique_ptr<Client>> clients;
    // Clients waiting to connect again, in the order they are due.
    std::deque<Client *> waiting;
    // Clients between an answer and their next request.
    struct Pause {
        Client *client;
        // Tells the paused connection from a later one: if 3 was noted and the client is now on 4,
        // run() skips the entry, because the new connection sends its own request once connected.
        quint64 connection;
        Clock::time_point due;
    };
    std::deque<Pause> pausing;
    LoadFigures figures;
    std::thread thread;
};

KeepAliveLoad::KeepAliveLoad(LoadOptions options) : m_options(std::move(options)) {}

// A std::thread destroyed while joinable ends the program, so workers still running are joined
// here.
KeepAliveLoad::~KeepAliveLoad()
{
    if (!m_workers.empty())
        stop();
}

void KeepAliveLoad::start()
{
    m_stop = false;
    // No more threads than clients, but at least one: 4 threads for 2 clients become 2.
    const int threads = std::clamp(m_options.threads, 1, std::max(1, m_options.clients));
    int first = 0;
    for (int t = 0; t < threads; ++t) {
        // The remainder goes to the first workers: 10 clients on 4 threads give 3, 3, 2 and 2,
        // starting at 0, 3, 6 and 8.
        const int count = m_options.clients / threads + (t < m_options.clients % threads ? 1 : 0);
        auto *w = new Worker(m_options, first, count);
        first += count;
        m_workers.push_back(w);
        w->thread = std::thread([this, w] { w->run(m_stop); });
    }
}

LoadFigures KeepAliveLoad::stop()
{
    m_stop = true;
    LoadFigures all;
    for (Worker *w : m_workers) {
        w->thread.join();
        const LoadFigures &f = w->figures;
        // The workers run side by side, so their times overlap and the longest one stands for the
        // run.
        all.seconds = std::max(all.seconds, f.seconds);
        all.answers += f.answers;
        all.refusals += f.refusals;
        all.closedUnder += f.closedUnder;
        all.failedConnects += f.failedConnects;
        all.connects += f.connects;
        all.clientsServed += f.clientsServed;
        all.ms.insert(all.ms.end(), f.ms.begin(), f.ms.end());
        delete w;
    }
    m_workers.clear();
    return all;
}

} // namespace kelto::test
