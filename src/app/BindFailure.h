// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

namespace kelto {

class Messages;

// How much a network interface for clients matters to the driver.
enum class ClientInterface {
    Required, // the Alpaca interface: without it no program can reach the driver
    Optional, // a second protocol beside it
};

// What an interface that could not be bound costs; `reason` names the
// address and why.  A required one ends a driver that nobody can see (the
// exit status is returned, so a service manager notices and restarts it;
// the interface has logged the reason, the log adds that the driver stops);
// with a display the operator is told and the hand box goes on working.
// An optional one is logged.  nullopt means: go on.
std::optional<int> onBindFailure(ClientInterface which, bool noDisplay, const QString &reason, Messages &messages);

} // namespace kelto
