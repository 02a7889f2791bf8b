// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <chrono>

namespace kelto::alpaca {

// What one peer may take of the HTTP server, so that nobody can keep the
// others out: anyone who reaches the port can open connections.
struct ConnectionLimits {
    // Connections served at once.  When all are taken, a new one closes the
    // connection that has waited longest for its next request (or, if none
    // waits, the one slowest to send its request or take its answer).
    int maxConnections = 64;
    // Connections one peer that is not on this machine may hold; at the
    // limit, its own longest-waiting connection makes room the same way.
    int maxPerRemotePeer = 8;
    // How long a connection is left alone in what it is doing (waiting,
    // sending a request, taking an answer) before it may be closed to make
    // room: a client that has just connected, or polls without pause, is
    // not cut off for the next one.
    std::chrono::milliseconds roomGrace{1'000};
    // A request must be complete this long after its first byte.
    std::chrono::milliseconds requestTimeout{10'000};
    // A connection waiting for its next request is closed after this.
    std::chrono::milliseconds idleTimeout{60'000};
    // An answer the peer does not read is given up after this.
    std::chrono::milliseconds sendTimeout{10'000};
    // After the last answer, how long the peer's further input is read and
    // dropped while it has not closed (so the answer is not lost to a reset).
    std::chrono::milliseconds lingerTimeout{5'000};
    qsizetype maxHeadBytes = 8 * 1024;
    qsizetype maxBodyBytes = 64 * 1024;
};

} // namespace kelto::alpaca
