// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/DeviceExchange.h"

#include "core/DeviceTrace.h"
#include "core/DriverError.h"
#include "core/Pause.h"
#include "device/CommandProtocol.h"
#include "device/DeviceFailure.h"
#include "core/SerialPort.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <memory>
#include <utility>
#include <vector>

namespace kelto::device {

namespace {

// The bytes of the trace as they went, the handshake's ACK (0x06) and other
// control bytes written as \x06.
QString printable(const QByteArray &bytes)
{
    QString text;
    for (const char c : bytes) {
        if (c >= 0x20 && c < 0x7f)
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
    }
    return QLatin1Char('"') + text + QLatin1Char('"');
}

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
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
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

DriverError badReplyError(const QByteArray &command, const QByteArray &reply, const QString &why)
{
    return DriverError(errors::BadReply, errors::DriverSource,
                       QStringLiteral("The reply \"%1\" to %2 %3")
                           .arg(QString::fromLatin1(reply), QString::fromLatin1(command), why));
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
    qCDebug(lcDeviceTraffic).noquote() << "sent" << printable(command);
    port.Send(command);
}

QByteArray query(SerialPort &port, const QByteArray &command, int replyLength, int pauseMs)
{
    DeviceExchangeScope exchange;
    port.discardInput();
    qCDebug(lcDeviceTraffic).noquote() << "sent" << printable(command);
    port.Send(command);
    if (pauseMs > 0) {
        InputHold hold;
        Pause(pauseMs);
    }
    const QByteArray reply = port.ReceiveCount(replyLength);
    qCDebug(lcDeviceTraffic).noquote() << "received" << printable(reply);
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
    qCDebug(lcDeviceTraffic).noquote() << "sent" << printable(protocol::handshakeStart() + protocol::handshakeAck());
    port.Send(protocol::handshakeStart());
    port.Send(protocol::handshakeAck());
    const QByteArray reply = port.ReceiveCount(protocol::replyLength::Handshake);
    qCDebug(lcDeviceTraffic).noquote() << "received" << printable(reply);
    return reply;
}

} // namespace kelto::device
