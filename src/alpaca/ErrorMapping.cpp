// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/ErrorMapping.h"

#include "core/DriverError.h"

#include <array>
#include <utility>

namespace kelto::alpaca {

namespace {

// Turns a driver error into the number network clients get and keeps its description. The table of
// exact numbers is tried first, then the range that keeps its low part, then one catch-all, so
// every error gets a number.
constexpr std::array<std::pair<qint32, int>, 5> ClientErrorNumbers{{
    {errors::NotImplemented, codes::NotImplemented},
    {errors::NotConnected, codes::NotConnected},
    {errors::MoveDuringTempComp, codes::InvalidOperation},
    {errors::MoveWhileMoving, codes::InvalidOperation},
    {errors::OutOfRange, codes::InvalidValue},
}};

// The COM form of a code is 0x80040000 plus the code.
constexpr quint32 ComBase = 0x80040000u;

} // namespace

NetworkError toNetworkError(const DriverError &error)
{
    for (const auto &[driverNumber, networkNumber] : ClientErrorNumbers) {
        if (error.number() == driverNumber)
            return {networkNumber, error.description()};
    }
    // Unsigned, as these codes are negative in a qint32. 0x80040501 gives 0x501, while 0x80041000
    // is past the range and falls to 0x500.
    const quint32 n = quint32(error.number());
    if (n >= ComBase + codes::DriverFailure && n <= ComBase + codes::DriverRangeLast)
        return {int(n - ComBase), error.description()};
    return {codes::DriverFailure, error.description()};
}

} // namespace kelto::alpaca
