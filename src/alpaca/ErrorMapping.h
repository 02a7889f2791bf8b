// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace kelto {
class DriverError;
}

// The error numbers network clients see.  The driver object keeps the
// numbers its in-process clients know (0x80040402 for "not connected" and
// so on); peers on the network act on the standard's numbers, which differ
// in meaning, so every error crossing to the network goes through
// toNetworkError().
namespace kelto::alpaca {

namespace codes {
inline constexpr int NotImplemented = 0x400;
inline constexpr int InvalidValue = 0x401;
inline constexpr int NotConnected = 0x407;
inline constexpr int InvalidOperation = 0x40B;
inline constexpr int ActionNotImplemented = 0x40C;
// Device and platform failures: the driver's own 0x800405xx numbers keep
// their low part (0x80040501 -> 0x501); anything unknown is 0x500.
inline constexpr int DriverFailure = 0x500;
inline constexpr int DriverRangeLast = 0xFFF;
// This layer's own refusal: more distinct ClientIDs than it keeps objects for.
inline constexpr int TooManyClients = 0x600;
} // namespace codes

struct NetworkError {
    int number = 0;
    QString message;
};

// Number mapped as above, the driver's description kept as the message.
NetworkError toNetworkError(const DriverError &error);

} // namespace kelto::alpaca
