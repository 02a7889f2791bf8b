// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// Request decoding for the Alpaca network interface: pure functions on the
// raw text of a request, so they can be checked (and fuzzed) without a
// server.  Nothing here knows the focuser.
namespace kelto::alpaca {

enum class Verb { Get, Put, Other };

struct Field {
    QString name;
    QString value;
};
using Fields = QList<Field>;

// Decodes a query string or an application/x-www-form-urlencoded body:
//   "Position=12&ClientID=3"  -> {Position: "12", ClientID: "3"}
//   "Action=do%5Ftempcomp&Parameters=a+b" -> {Action: "do_tempcomp", Parameters: "a b"}
// Empty pieces ("a=1&&b=2", a trailing "&") are skipped; a piece without
// "=" is a name with an empty value.  A broken escape ("%zz", "%4" at the
// end) or bytes that are not UTF-8 once decoded fail the whole text.
std::optional<Fields> decodeForm(QByteArrayView text);

// One path segment: percent escapes decoded, "+" kept as it is.
// "%30" -> "0"; "%zz" fails.
std::optional<QString> decodePathSegment(QByteArrayView segment);

// The value of one parameter.  GET names match in any letter case, PUT
// names only as the standard spells them; a name given twice (by that
// rule) is Duplicate, which the caller answers with 400.
struct Lookup {
    enum class Kind { Missing, Found, Duplicate };
    Kind kind = Kind::Missing;
    QString value;
};
Lookup findField(const Fields &fields, QStringView name, Qt::CaseSensitivity cs);

// Strict conversions for request values; anything not listed fails.
// parseBool: "true", "false" in any letter case.
std::optional<bool> parseBool(QStringView text);
// parseInt32: optional sign and decimal digits in the 32-bit signed range
// ("12", "-5", "+7"); no blanks, no decimals, no exponent.
std::optional<qint32> parseInt32(QStringView text);
// parseUInt32: decimal digits in the unsigned 32-bit range.
std::optional<quint32> parseUInt32(QStringView text);

// ClientID and ClientTransactionID: missing or unparsable is 0, not an error.
quint32 transactionIdValue(const Lookup &lookup);

// "/api/v1/focuser/0/position" -> member "position".  Anything else is an
// error with the plain-text reason for the 400 answer: another API
// version, device type or device number, a missing or extra segment.
struct DevicePath {
    QString member;
    QString error; // empty when the path is understood
};
DevicePath parseDevicePath(QStringView rawPath);

// Whether the request at the start of a connection's input asks for a
// Halt, judged by its request line alone; none until that line is all in.
//   "PUT /api/v1/focuser/0/halt HTTP/1.1\r\n..." -> true
//   "GET /api/v1/focuser/0/position?ClientID=1 HTTP/1.1\r\n" -> false
//   "PUT /api/v1/focuser/0/ha" -> none
std::optional<bool> asksForHalt(QByteArrayView input);

} // namespace kelto::alpaca
