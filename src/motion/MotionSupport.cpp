#include "motion/MotionSupport.h"

#include "motion/MotionSupport.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/Pause.h"
#include "device/CommandProtocol.h"
#include "device/SerialPort.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <chrono>
#include <functional>

namespace kelto::motion {

qint32 PositionFromReply(const QByteArray &reply)
{
    const std::optional<qint32> position = protocol::parsePosition(reply);
    if (!position)
        throw DriverError(errors::ConversionFailed, errors::DriverSource,
                          QStringLiteral("Type mismatch: the position reply \"%1\" is not a number")
                              .arg(QString::fromLatin1(reply)));
    return *position;
}

void WaitForOpenPort(DriverState &s, const std::function<bool()> &abandon, std::chrono::milliseconds limit)
{
    // The operator reconnects from the hand box, so events must keep running
    // between the tests; 50 ms is quick enough for a person and keeps the
    // core idle.
    constexpr int TestIntervalMs = 50;
    QElapsedTimer waited;
    waited.start();
    while (!s.g_oSerial->IsConnected()) {
        if (abandon() || waited.elapsed() >= limit.count())
            throw DriverError(errors::SerialNotOpen, errors::DriverSource,
                              QStringLiteral("The serial port is closed; move abandoned"));
        Pause(TestIntervalMs);
    }
}

void WaitForOpenPort(DriverState &s, const std::function<bool()> &abandon)
{
    // Long enough for the operator to notice and reconnect; a move queued by
    // a client must not hang the cycle for good.
    WaitForOpenPort(s, abandon, std::chrono::seconds(60));
}

} // namespace kelto::motion
