// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/HttpResponse.h"

#include <array>
#include <utility>

namespace kelto::alpaca {

namespace {

QByteArray reasonPhrase(int status)
{
    static constexpr std::array<std::pair<int, const char *>, 14> Phrases{{
        {200, "OK"},
        {400, "Bad Request"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {413, "Payload Too Large"},
        {415, "Unsupported Media Type"},
        {422, "Unprocessable Content"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {503, "Service Unavailable"},
        {505, "HTTP Version Not Supported"},
    }};
    for (const auto &[code, phrase] : Phrases)
        if (code == status)
            return phrase;
    return "Unknown";
}

} // namespace

HttpReply plainTextReply(int status, const QString &reason)
{
    return {status, QByteArrayLiteral("text/plain; charset=utf-8"), reason.toUtf8(), {}};
}

QByteArray formatResponse(const HttpReply &reply, const Framing &framing)
{
    QByteArray out;
    out.reserve(128 + reply.body.size());
    out += "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty())
        out += "Content-Type: " + reply.contentType + "\r\n";
    // Counts bytes of the stored body even when withBody is false, so a HEAD answer tells the
    // length a GET would have.
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    // Closing takes precedence over keep-alive. With neither set, no Connection header is written.
    if (framing.close)
        out += "Connection: close\r\n";
    else if (framing.sayKeepAlive)
        out += "Connection: keep-alive\r\n";
    out += "\r\n";
    if (framing.withBody)
        out += reply.body;
    return out;
}

} // namespace kelto::alpaca
