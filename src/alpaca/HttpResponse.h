// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace kelto::alpaca {

// An answer before it is put on the wire.
struct HttpReply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // beyond Content-Type and Content-Length
};

// 400, 403 and the like, with the reason as UTF-8 plain text.
HttpReply plainTextReply(int status, const QString &reason);

// How the answer leaves the connection.
struct Framing {
    bool close = false;        // "Connection: close", nothing more is read
    bool sayKeepAlive = false; // an HTTP/1.0 client that asked to keep the connection
    bool withBody = true;      // false for HEAD: the length is told, the body left out
};

//   "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"
QByteArray formatResponse(const HttpReply &reply, const Framing &framing);

// The interim answer a client that sent "Expect: 100-continue" waits for.
inline const QByteArray ContinueResponse = QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n");

} // namespace kelto::alpaca
