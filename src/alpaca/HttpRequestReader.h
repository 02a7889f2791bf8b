// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// HTTP/1.1 request framing for the network interface: pure code on the
// bytes a connection has received, so it can be checked (and fuzzed)
// without a socket.
namespace kelto::alpaca {

struct HttpHeader {
    QByteArray name;
    QByteArray value;
};

// One request as it came off the wire: the target not decoded, a chunked
// body already joined.
struct RequestMessage {
    QByteArray method; // "GET", exactly as sent
    QByteArray target; // "/api/v1/focuser/0/position?ClientID=1"
    int minorVersion = 1;
    QList<HttpHeader> headers;
    QByteArray body;
    // The connection stays open after the answer: HTTP/1.1 unless
    // "Connection: close", HTTP/1.0 only with "Connection: keep-alive".
    bool keepAlive = true;
    // "Expect: 100-continue" from an HTTP/1.1 client.
    bool expectContinue = false;
    // The Host header; none when the request has none.
    std::optional<QByteArray> host;
};

// Reads the requests at the front of a connection's input, one at a time.
// It looks at the input from its start on every call and remembers how far
// it got, so bytes trickling in are scanned once; the caller appends to the
// input between calls and drops `consumed` bytes after each request.
//
//   "GET /setup HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"  -> Complete
//   "PUT /api/v1/focuser/0/halt HTTP/1.1\r\nContent-Le" -> NeedMore
//   "PUT / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" -> Failed, 400
//
// Lines may end in CRLF or LF; empty lines before a request are skipped.
// Anything that leaves the framing in doubt (a stray CR, a folded or
// nameless header line, a blank before the colon, conflicting lengths,
// Content-Length with Transfer-Encoding, a coding other than chunked) fails,
// and the connection cannot go on after it.
class RequestReader {
public:
    struct Limits {
        qsizetype maxHeadBytes = 8 * 1024;
        qsizetype maxBodyBytes = 64 * 1024;
    };

    enum class Status { NeedMore, Complete, Failed };

    struct Result {
        Status status = Status::NeedMore;
        RequestMessage request; // Complete
        qsizetype consumed = 0; // Complete: the bytes of the input it took
        // NeedMore: the head is in and asks for "100 Continue" before the body.
        bool continueWanted = false;
        int httpStatus = 0; // Failed: 400, 413, 501 or 505
        QByteArray reason;  // Failed: the plain-text reason
    };

    explicit RequestReader(Limits limits) : m_limits(limits) {}

    Result read(QByteArrayView input);

private:
    enum class Body { None, Length, Chunked };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    Result readRequest(QByteArrayView input);
    Result readHead(QByteArrayView input);
    Result readChunked(QByteArrayView input);
    Result complete(qsizetype end);
    void reset();

    Limits m_limits;
    // Before the head is in: where the search for its end goes on.
    qsizetype m_scanFrom = 0;
    std::optional<RequestMessage> m_head;
    Body m_body = Body::None;
    qint64 m_length = 0; // Length: the body's size
    qsizetype m_pos = 0; // Chunked: how far the input has been read
    Chunk m_chunk = Chunk::Size;
    qint64 m_chunkLeft = 0;
    qsizetype m_trailerBytes = 0;
};

} // namespace kelto::alpaca
