// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <mutex>

namespace kelto {

// The halt request, and where it stands among the clients' calls.
//
// A client's Halt is the one call that does not wait its turn: it is asked
// for at once, from the thread that serves the client, and the move under
// way sees it at its next look, between two device exchanges.  Calls are
// numbered as they arrive; a halt that arrived after a call overtakes it,
// so a move that call asks for is not started (the halt came later, and
// would have stopped it).  Any thread may ask and test; the driver's thread
// takes the request.
class HaltRequest {
public:
    // The number of a call that arrives now.
    std::uint64_t arrive();
    // The number the latest call got.
    std::uint64_t arrivals() const;

    // A halt asked for now (the operator, the driver itself): after every
    // call that has arrived so far.
    void ask();
    // A client's halt that arrived as call `arrival`: asked for once,
    // however often this is called for it.
    void ask(std::uint64_t arrival);

    bool pending() const;
    // Consumes the request: true when one was pending.
    bool take();
    // No halt pending (a new link starts without one).
    void clear();

    // A halt arrived after call `arrival` (0: no call, now).
    bool overtakes(std::uint64_t arrival) const;
    // A new move asked for by call `arrival` (0: now): false when a halt
    // arrived after that call, otherwise a halt still pending from before
    // it is dropped, as it belonged to what moved before.
    bool admitMove(std::uint64_t arrival);

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_arrivals = 0;
    // The arrival the latest halt stands at.
    std::uint64_t m_lastHalt = 0;
    bool m_pending = false;
};

} // namespace kelto
