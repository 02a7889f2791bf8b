// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <vector>

namespace kelto::test {

// Many keep-alive HTTP clients at once, as a crowded observatory network
// (or someone who wants the focuser to himself) meets the driver: each
// client sends its next request as soon as the answer to the last one is
// in (or `pauseMs` later, a client that polls).  A client that is refused
// (an answer other than 200, or the connection closed under it) connects
// again after `retryMs`.
struct LoadOptions {
    quint16 port = 0;
    int clients = 1;
    int threads = 4;
    int retryMs = 0;
    int pauseMs = 0;
    // The request target; "{id}" becomes the client's number.
    QByteArray target = "/api/v1/focuser/0/position?ClientID={id}";
    quint32 firstClientId = 1000;
};

struct LoadFigures {
    double seconds = 0;
    long answers = 0;     // 200 answers
    long refusals = 0;    // other answers (503 and the like)
    long closedUnder = 0; // connections closed or reset before their answer came
    long failedConnects = 0;
    long connects = 0;
    int clientsServed = 0;  // clients that got at least one 200 answer
    std::vector<double> ms; // of the 200 answers, from the request's write to the answer's last byte
};

// The load runs on threads of its own from start() until stop().
class KeepAliveLoad {
public:
    explicit KeepAliveLoad(LoadOptions options);
    ~KeepAliveLoad();
    KeepAliveLoad(const KeepAliveLoad &) = delete;
    KeepAliveLoad &operator=(const KeepAliveLoad &) = delete;

    void start();
    // Ends every client's connection and sums up what they saw.
    LoadFigures stop();

private:
    struct Worker;

    LoadOptions m_options;
    std::atomic<bool> m_stop{false};
    std::vector<Worker *> m_workers;
};

} // namespace kelto::test
