#pragma once

#include <QByteArray>
#include <chrono>
#include <functional>

namespace kelto {
struct DriverState;
}

// Pieces the poll cycle and both moves share.
namespace kelto::motion {

// A position reply as a number; a reply that is not one throws DriverError
// (ConversionFailed), which the callers treat as a failed exchange.
qint32 PositionFromReply(const QByteArray &reply);

// Waits for a closed port to open again, testing it every 50 ms with events
// running so the operator can reconnect.  Gives up with DriverError
// (SerialNotOpen) when `abandon` says so or after `limit` (60 s by default).
void WaitForOpenPort(DriverState &s, const std::function<bool()> &abandon);
void WaitForOpenPort(DriverState &s, const std::function<bool()> &abandon, std::chrono::milliseconds limit);

} // namespace kelto::motion
