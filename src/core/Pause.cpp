// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Pause.h"

#include "core/DriverError.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <utility>
#include <vector>

namespace kelto {

namespace {
bool g_exchangeOpen = false;
std::vector<std::function<void()>> g_afterExchange;
}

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

DeviceExchangeScope::DeviceExchangeScope()
{
    if (g_exchangeOpen)
        throw DriverError(errors::DeviceBusy, QStringLiteral("kelto-focuser"),
                          QStringLiteral("Device exchange already in progress"));
    g_exchangeOpen = true;
}

DeviceExchangeScope::~DeviceExchangeScope()
{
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
