#include "motion/MoveAbsolute.h"
#include "motion/MotionSupport.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/Pause.h"
#include "core/TextFormat.h"
#include "device/CommandProtocol.h"
#include "device/DeviceExchange.h"
#include "device/DeviceFailure.h"
#include "device/SerialPort.h"
#include "ui/Traffic.h"
#include "ui/frmHandBoxT.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace kelto {


using traffic::Category;

namespace {

// The device takes at most three digits of count in one move command.
constexpr qint64 MaxChunk = 999;

// Consumes the halt request: true when one was pending.
bool takeHaltRequest(DriverState &s)
{
    if (!s.g_bClientMoving)
        return false;
    s.g_bClientMoving = false;
    return true;
}

qint32 readPosition(DriverState &s, int pauseMs)
{
    const qint32 position = motion::PositionFromReply(
        device::query(*s.g_oSerial, protocol::readPosition(), protocol::replyLength::Position, pauseMs));
    s.g_lPosition = position;
    s.g_oHandBox->Position(position);
    return position;
}

QByteArray readStatus(DriverState &s)
{
    return device::query(*s.g_oSerial, protocol::status(), protocol::replyLength::Status, 5);
}

} // namespace

void MoveAbsolute(DriverState &s, std::int32_t target)
{
    traffic::start(s, Category::Move, QStringLiteral("Move2b: ") + text::fromInt(target));
    s.g_bmoving = true;

    if (s.g_bCanTemp && s.g_bAllowTempComp) {
        traffic::end(s, Category::Move, QStringLiteral(" (aborting, TempComp)"));
        throw DriverError(errors::MoveDuringTempComp, errors::DriverSource,
                          QStringLiteral("Move") +
                              QStringLiteral("The focuser cannot be moved while temperature compensation running"));
    }

    qint64 delta = 0;
    if (s.g_bAbsolute) {
        delta = qint64(target) - s.g_lPosition;
    } else {
        if (std::abs(qint64(target)) > s.g_lMaxInc) {
            traffic::end(s, Category::Move,
                         QStringLiteral(" (out of range but execute anyway = ") + text::fromInt(target) +
                             QStringLiteral(")"));
            throw DriverError(errors::OutOfRange, errors::DriverSource,
                              QStringLiteral("Move: ") + QStringLiteral("The property value is out of range"));
        }
        delta = target;
    }

    const bool direction = delta >= 0;
    traffic::start(s, Category::Move, QStringLiteral("delta: ") + text::fromInt(delta));
    const protocol::StepMode mode = protocol::stepMode(s.g_bFullTorque, s.g_bHalfStep);
    const QString stepPrefix = QStringLiteral("step=: ") + (direction ? QStringLiteral("1") : QStringLiteral("0")) +
                               QStringLiteral(" ") + text::fromInt(static_cast<int>(mode)) + QStringLiteral(" ");
    QString countText = text::padDigits(std::abs(delta), 3);
    qint64 total = std::abs(delta);
    qint64 chunk = std::min(total, MaxChunk);

    SerialPort &port = *s.g_oSerial;
    // Device failures get the operator's message only once the first idle
    // wait has begun; before that (a move of no steps goes straight to the
    // final wait) they are passed on as they are.
    bool guarded = false;
    bool waitingForPort = false;
    // A halt seen in the final wait sends its one step without another idle
    // wait.
    bool sendAtOnce = false;

    try {
        for (;;) {
            while (chunk != 0) {
                if (sendAtOnce || port.IsConnected()) {
                    if (!sendAtOnce) {
                        guarded = true;
                        QByteArray status("1");
                        while (protocol::isMoving(status)) {
                            DoEvents();
                            Pause(5);
                            readPosition(s, 10);
                            Pause(5);
                            status = readStatus(s);
                            // A halt cuts the move to one step, sent at once even
                            // while the device is still busy.
                            if (takeHaltRequest(s)) {
                                chunk = 1;
                                total = 1;
                                break;
                            }
                        }
                    }
                    sendAtOnce = false;
                    countText = text::padDigits(chunk, 3);
                    device::send(port, protocol::move(direction, mode, chunk));
                    total = total - chunk;
                    chunk = std::min(total, MaxChunk);
                } else {
                    waitingForPort = true;
                    motion::WaitForOpenPort(s, [&] { return takeHaltRequest(s); });
                    waitingForPort = false;
                }
                traffic::start(s, Category::Move,
                               stepPrefix + countText + QStringLiteral("absgoto=") + text::fromInt(chunk));
                DoEvents();
            }

            if (!port.IsConnected())
                break;
            bool halted = false;
            QByteArray status("1");
            while (protocol::isMoving(status)) {
                Pause(5);
                status = readStatus(s);
                Pause(5);
                readPosition(s, 5);
                Pause(5);
                if (takeHaltRequest(s)) {
                    chunk = 1;
                    total = 1;
                    halted = true;
                    break;
                }
            }
            if (!halted)
                break;
            sendAtOnce = true;
        }
    } catch (const DriverError &) {
        if (guarded && !waitingForPort)
            ReportDeviceFailure(s,
                                QStringLiteral("ZEPRA KELTO did not respond to RP/S command on Comm Port, we must exit "
                                               "and disconnect "),
                                ConnectBox::UntickAndEnable);
        throw;
    }

    s.g_bmoving = false;
    s.g_dLastCompTemp = s.g_dTempAvg;
}

} // namespace kelto
