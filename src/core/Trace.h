// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

// The traces an operator turns on for a bug report, off unless asked for:
// at start with QT_LOGGING_RULES ("kelto.trace.device.debug=true",
// "kelto.trace.*.debug=true" for both), or while running from the setup
// page.  Their lines are debug messages of their category.
namespace kelto::trace {

// "kelto.trace.device": every command written to the controller and every
// reply read (or why none came), each with the time.
Q_DECLARE_LOGGING_CATEGORY(lcDevice)
// "kelto.trace.clients": every client call, Alpaca and INDI, and what it
// was answered.
Q_DECLARE_LOGGING_CATEGORY(lcClients)

enum class Trace { Device, Clients };

// The one switch of each trace, from any thread.
void setOn(Trace trace, bool on);
bool isOn(Trace trace);

// A line of the client trace, when it is on:
//   "21:04:05.123 Alpaca client 17: PUT move Position=1000 -> done"
void clientCall(const QString &client, const QString &call, const QString &outcome);

// The time a trace line starts with, UTC: "21:04:05.123".
QString stamp();

// Bytes as a trace shows them: printable ASCII as it is, anything else as
// \xNN.  "#" then 0x06 -> "#\x06".
QString printable(const QByteArray &bytes);

} // namespace kelto::trace
