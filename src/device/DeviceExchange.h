#pragma once

#include <QByteArray>

namespace kelto {
class SerialPort;
}

// The one road to the controller.  Every device procedure sends its
// commands through these; nothing else writes to the port.
//
// Each call is one exchange: from its first write until its reply has been
// read (or the failure thrown) it holds a DeviceExchangeScope.  While that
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
// bytes read within the port's receive timeout.
QByteArray query(SerialPort &port, const QByteArray &command, int replyLength, int pauseMs = 0);

// Input discarded, "#" and the byte 0x06 written separately, one byte read.
QByteArray handshake(SerialPort &port);

} // namespace kelto::device
