// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Pause.h"

#include "core/DriverError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace kelto {

namespace {
// Pauses wait by running a nested event loop, and this flag decides what that loop lets in: a
// DeviceExchangeScope sets it for its lifetime and pauseFlags reads it as each wait starts.
// Callbacks given to whenClosed meanwhile queue up until the scope's destructor runs them.
bool g_exchangeOpen = false;
std::vector<std::function<void()>> g_afterExchange;
// The event loops of the pauses that a wake ends early.
std::vector<QEventLoop *> g_wakeable;
} // namespace

namespace {

QEventLoop::ProcessEventsFlags pauseFlags()
{
    QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents;
    if (g_exchangeOpen)
        flags |= QEventLoop::ExcludeUserInputEvents;
    return flags;
}

} // namespace

void doEvents() { QCoreApplication::processEvents(pauseFlags()); }

void Pause(int ms)
{
    if (ms <= 0) {
        doEvents();
        return;
    }
    // Events are served for the whole length of the pause, not once after
    // a sleep: a client's request that arrives during it is answered within
    // it.
    QEventLoop wait;
    QTimer::singleShot(ms, Qt::PreciseTimer, &wait, &QEventLoop::quit);
    wait.exec(pauseFlags());
    doEvents();
}

bool pauseUntil(int ms, const std::function<bool()> &done)
{
    const QDeadlineTimer end(ms, Qt::PreciseTimer);
    while (!done()) {
        // Counted from the fixed deadline, so a wake that leaves `done` false waits only for the
        // rest: with ms = 500 and a wake after 200, 300 remain.
        const qint64 left = end.remainingTime();
        if (left <= 0) {
            doEvents();
            // The last round of events may have made the condition hold, so it is tested again.
            return done();
        }
        QEventLoop wait;
        QTimer::singleShot(int(left), Qt::PreciseTimer, &wait, &QEventLoop::quit);
        g_wakeable.push_back(&wait);
        wait.exec(pauseFlags());
        // The list holds pointers to loops on the stack; this one must leave before `wait` is
        // destroyed.
        g_wakeable.erase(std::find(g_wakeable.begin(), g_wakeable.end(), &wait));
    }
    return true;
}

void wakePauses()
{
    for (QEventLoop *wait : g_wakeable)
        wait->quit();
}

DeviceExchangeScope::DeviceExchangeScope()
{
    // Throwing here leaves the flag set for the exchange already open, since the destructor of a
    // half-built scope does not run.
    if (g_exchangeOpen)
        throw DriverError(errors::DeviceBusy, QStringLiteral("kelto-focuser"),
                          QStringLiteral("Device exchange already in progress"));
    g_exchangeOpen = true;
}

DeviceExchangeScope::~DeviceExchangeScope()
{
    // Cleared first, so a callback that calls whenClosed runs its own at once; the list is emptied
    // before the loop, so nothing is added to it while it is walked.
    g_exchangeOpen = false;
    for (const std::function<void()> &then : std::exchange(g_afterExchange, {}))
        then();
}

bool DeviceExchangeScope::active() { return g_exchangeOpen; }

void DeviceExchangeScope::whenClosed(std::function<void()> then)
{
    if (!g_exchangeOpen) {
        then();
        return;
    }
    g_afterExchange.push_back(std::move(then));
}

} // namespace kelto
