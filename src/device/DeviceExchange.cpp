// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/DeviceExchange.h"

#include "core/DriverError.h"
#include "core/Pause.h"
#include "core/SerialPort.h"
#include "core/Trace.h"
#include "device/CommandProtocol.h"
#include "device/DeviceFailure.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <memory>
#include <utility>
#include <vector>

namespace kelto::device {

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease: return true;
    default: return false;
    }
}

// What the pause inside an exchange must not let through, whatever event
// dispatcher runs it: operator input, whose handlers could start a move in
// the middle of this exchange.  The window system's input is queued by the
// pause itself, but input posted as events is not: it is held back and
// posted again, in order, once the reply is in.  (Clients' calls come from
// the network threads through a queue that waits for the exchange itself.)
class InputHold : public QObject {
public:
    InputHold()
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->installEventFilter(this);
    }

    ~InputHold() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(this);
        for (auto &[receiver, event] : m_held) {
            if (receiver)
                QCoreApplication::postEvent(receiver, event.release());
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!isUserInput(event->type()))
            return false;
        m_held.emplace_back(watched, std::unique_ptr<QEvent>(event->clone()));
        return true;
    }

private:
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> m_held;
};

// One character at 9600 baud takes about 1 ms on the wire; a byte that
// belongs to the reply just read arrives within that.
constexpr int CharacterTimeMs = 2;

// The device trace: what went to the controller and what came back, or why
// it did not.
//   21:04:05.123 -> :RP
//   21:04:05.130 <- +001234
//   21:04:07.131 <- none: Timed out waiting for received data (0 of 7 bytes from /dev/ttyUSB0)
template <typename Step>
auto traced(const char *direction, Step step)
{
    try {
        return step();
    } catch (const DriverError &e) {
        qCDebug(trace::lcDevice).noquote() << trace::stamp() << direction << "none:" << e.description();
        throw;
    }
}

void tracedSend(SerialPort &port, const QByteArray &command)
{
    qCDebug(trace::lcDevice).noquote() << trace::stamp() << "->" << trace::printable(command);
    traced("->", [&] { port.Send(command); });
}

// Writes, then reads what `receive` reads.
template <typename Receive>
QByteArray tracedExchange(SerialPort &port, const QByteArray &command, Receive receive)
{
    tracedSend(port, command);
    const QByteArray reply = traced("<-", receive);
    qCDebug(trace::lcDevice).noquote() << trace::stamp() << "<-" << trace::printable(reply);
    return reply;
}

DriverError badReplyError(const QByteArray &command, const QByteArray &reply, const QString &why)
{
    return DriverError(
        errors::BadReply, errors::DriverSource,
        QStringLiteral("The reply \"%1\" to %2 %3").arg(QString::fromLatin1(reply), QString::fromLatin1(command), why));
}

[[noreturn]] void badReply(const QByteArray &command, const QByteArray &reply, const QString &why)
{
    throw badReplyError(command, reply, why);
}

} // namespace

void send(SerialPort &port, const QByteArray &command)
{
    DeviceExchangeScope exchange;
    port.discardInput();
    tracedSend(port, command);
}

QByteArray query(SerialPort &port, const QByteArray &command, int replyLength, int pauseMs)
{
    DeviceExchangeScope exchange;
    port.discardInput();
    const QByteArray reply = tracedExchange(port, command, [&] {
        if (pauseMs > 0) {
            InputHold hold;
            Pause(pauseMs);
        }
        return port.ReceiveCount(replyLength);
    });
    if (port.moreInputWithin(CharacterTimeMs)) {
        // The rest goes with this exchange, not into the next reply.
        port.discardInput();
        badReply(command, reply, QStringLiteral("is followed by more bytes"));
    }
    return reply;
}

QString queryText(SerialPort &port, const QByteArray &command, int replyLength)
{
    return QString::fromLatin1(query(port, command, replyLength));
}

namespace {

// One query whose reply must parse as what `what` names; anything else fails
// the exchange as a timeout would.
template <typename Parse>
auto queryParsed(SerialPort &port, const QByteArray &command, int replyLength, int pauseMs, Parse parse,
                 const QString &what)
{
    const QByteArray reply = query(port, command, replyLength, pauseMs);
    const auto value = parse(reply);
    if (!value)
        badReply(command, reply, what);
    return *value;
}

} // namespace

// A position reply in the wrong form is named to the operator, wherever it
// was read.
QByteArray queryPositionReply(SerialPort &port, int pauseMs)
{
    try {
        return query(port, protocol::readPosition(), protocol::replyLength::Position, pauseMs);
    } catch (const DriverError &e) {
        if (e.number() == errors::BadReply)
            throw e.withLinkFailureText(failureText::BadPositionReply);
        throw;
    }
}

DriverError notAPosition(const QByteArray &reply)
{
    return badReplyError(protocol::readPosition(), reply, QStringLiteral("is not a position"))
        .withLinkFailureText(failureText::BadPositionReply);
}

qint32 queryPosition(SerialPort &port, int pauseMs)
{
    const QByteArray reply = queryPositionReply(port, pauseMs);
    if (const auto position = protocol::parsePosition(reply))
        return *position;
    throw notAPosition(reply);
}

bool queryMoving(SerialPort &port, int pauseMs)
{
    return queryParsed(port, protocol::status(), protocol::replyLength::Status, pauseMs, protocol::parseStatus,
                       QStringLiteral("is not a motion status"));
}

QByteArray handshake(SerialPort &port)
{
    DeviceExchangeScope exchange;
    // A stale byte left from an earlier session would be taken for the answer.
    port.ClearBuffers();
    tracedSend(port, protocol::handshakeStart());
    return tracedExchange(port, protocol::handshakeAck(),
                          [&] { return port.ReceiveCount(protocol::replyLength::Handshake); });
}

} // namespace kelto::device
