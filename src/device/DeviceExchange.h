// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace kelto {
class DriverError;
class SerialPort;
} // namespace kelto

// The one road to the controller.  Every device procedure sends its
// commands through these; nothing else writes to the port.
//
// Each call is one exchange: unread input is discarded (a stray byte would
// be taken for the start of the reply), then from its first write until its
// reply has been read (or the failure thrown) it holds a DeviceExchangeScope.  While that
// is open, a Pause inside the exchange runs timers and repaints but no
// operator input and no network requests, so no second command can reach
// the wire before this reply is in; a second exchange started anyway (from
// a timer) throws DriverError (DeviceBusy) before writing anything.
//
// Pauses *between* exchanges are the caller's and run everything.  The poll
// cycle's position read, "Pause 5; :RP; Pause 5; read 7", is
//
//     Pause(5);                                   // caller, outside
//     query(port, protocol::readPosition(),
//           protocol::replyLength::Position, 5);  // pause inside
//
// Errors of the serial service pass through unchanged.
namespace kelto::device {

// A set command: written, no reply.
void send(SerialPort &port, const QByteArray &command);

// Written, then Pause(pauseMs) when pauseMs > 0, then exactly replyLength
// bytes read within the port's receive timeout.  A byte that follows the
// reply within a character time fails the exchange (BadReply): the reply
// was not the one asked for, and reading it as one would put every later
// reply out of step.
QByteArray query(SerialPort &port, const QByteArray &command, int replyLength, int pauseMs = 0);

// A query whose reply is shown as received.
QString queryText(SerialPort &port, const QByteArray &command, int replyLength);

// ":RP" and its reply as a position (protocol::parsePosition); a reply in
// another form fails the exchange (BadReply), like a timeout, with the
// operator's text for a bad position reply (failureText::BadPositionReply).
qint32 queryPosition(SerialPort &port, int pauseMs);
// The same query, its seven characters as they came.
QByteArray queryPositionReply(SerialPort &port, int pauseMs);
// The failure of a reply that is no position, as queryPosition throws it.
DriverError notAPosition(const QByteArray &reply);

// "S" and its reply: true while the motor runs.  Only "1" and "0" are
// replies; anything else fails the exchange (BadReply).
bool queryMoving(SerialPort &port, int pauseMs);

// Input discarded, "#" and the byte 0x06 written separately, one byte read.
QByteArray handshake(SerialPort &port);

} // namespace kelto::device
