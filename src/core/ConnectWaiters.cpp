// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ConnectWaiters.h"

#include "core/DriverState.h"

#include <QTimer>

#include <utility>

namespace kelto {

void whenNoConnectRuns(DriverState &s, std::function<void(const ConnectOutcome &ended)> then)
{
    if (!s.connecting) {
        then(std::nullopt);
        return;
    }
    s.connectWaiters.push_back(std::move(then));
}

void connectEnded(DriverState &s, const ConnectOutcome &outcome)
{
    // The list is emptied before any waiter runs, so one added later waits for the next connect.
    auto waiters = std::exchange(s.connectWaiters, {});
    if (waiters.empty())
        return;
    // Runs from the event loop after the caller has returned, hence the captured copy of the
    // outcome.
    QTimer::singleShot(0, [waiters = std::move(waiters), outcome] {
        for (const auto &then : waiters)
            then(outcome);
    });
}

} // namespace kelto
