// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/DriverError.h"

#include <QString>

// How the driver object refuses a call.
namespace kelto::refusal {

// The other refusals in this header end here, so they share one error source. Being noreturn, it
// lets a function with a return value end a branch on a refusal without a return statement.
[[noreturn]] inline void raise(qint32 number, const QString &description)
{
    throw DriverError(number, errors::DriverSource, description);
}

[[noreturn]] inline void notImplemented(const QString &what)
{
    raise(errors::NotImplemented, what + QStringLiteral(" is not implemented by this telescope driver object."));
}

[[noreturn]] inline void notConnected() { raise(errors::NotConnected, QStringLiteral("The scope is not connected")); }

} // namespace kelto::refusal
