// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace kelto {

class Messages;

// What a network interface for clients that cannot listen costs the run:
// one rule for the Alpaca and the INDI interface alike, chosen once for the
// run by how clients reach the driver.
enum class BindFailurePolicy {
    // No display, and the network is the only way in: the driver ends with
    // a status a service manager sees, so it restarts it.
    Stop,
    // A display: the operator is told and the hand box goes on working.
    TellOperator,
    // Clients have their way in elsewhere (the INDI server the driver
    // serves on standard input and output): the log says so.
    LogOnly,
};

BindFailurePolicy bindFailurePolicy(bool noDisplay, bool servedOnStdio);

// Applies the policy to `interfaceName` ("Alpaca", "INDI"), which could not
// listen for `reason` (naming the address and why; the interface has logged
// it).  The exit status when the driver is to end; nullopt means go on.
std::optional<int> onBindFailure(BindFailurePolicy policy, const QString &interfaceName, const QString &reason,
                                 Messages &messages);

} // namespace kelto
