// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/HttpRequestReader.h"

#include <QByteArrayList>

#include <limits>

namespace kelto::alpaca {

namespace {

// A chunk-size line longer than this is not a chunk size.
constexpr qsizetype MaxChunkLine = 1024;

bool isTokenChar(char c)
{
    // Blanks, colons and commas are left out, so a method or a header name that passes holds none
    // of the characters that end it.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text)
{
    // The loop alone would accept an empty text; an empty method, as in " / HTTP/1.1", has to fail
    // here.
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (!isTokenChar(c))
            return false;
    return true;
}

// Visible characters, blanks and tabs, and bytes above ASCII (obsolete but
// harmless text); no control characters.
bool isFieldValue(QByteArrayView text)
{
    for (char c : text) {
        // Where char is signed, a byte such as 0xe9 is negative and would pass for a control
        // character; the cast keeps it above 0x20.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

bool isTarget(QByteArrayView text)
{
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f)
            return false;
    }
    return !text.isEmpty();
}

// Digits only: a sign, a blank or a comma gives none, so "+5" and "5, 5" are both refused.
// Eighteen digits stay below the largest qint64 (about 9.2e18), so the sum cannot overflow;
// leading zeros count towards the eighteen.
std::optional<qint64> decimal(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Fifteen digits are 60 bits, which fit a qint64 with room to add a body size to them. "1a" gives
// 1 * 16 + 10 = 26.
std::optional<qint64> hexadecimal(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

// The comma-separated tokens of a header value, trimmed and in lower case.
QByteArrayList tokens(QByteArrayView value)
{
    QByteArrayList out;
    for (const QByteArray &piece : value.toByteArray().split(',')) {
        const QByteArray t = piece.trimmed().toLower();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

// A line of the head without its line end; a CR anywhere else is refused.
std::optional<QByteArrayView> lineText(QByteArrayView line)
{
    // One CR is taken off, no more: "a\r\r" still holds one and is refused below.
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.contains('\r'))
        return std::nullopt;
    return line;
}

RequestReader::Result failed(int status, const QByteArray &reason)
{
    RequestReader::Result r;
    r.status = RequestReader::Status::Failed;
    r.httpStatus = status;
    r.reason = reason;
    return r;
}

} // namespace

// `input` is all that has arrived since the last complete request. After NeedMore the next call
// must pass the same bytes again with the new ones behind them, because the reader keeps offsets
// into them; it keeps no pointer, so the buffer may move. After Complete the caller removes
// `consumed` bytes from the front. A failure forgets the request half read.
RequestReader::Result RequestReader::read(QByteArrayView input)
{
    Result r = readRequest(input);
    if (r.status == Status::Failed)
        reset();
    return r;
}

RequestReader::Result RequestReader::readRequest(QByteArrayView input)
{
    if (!m_head) {
        // readHead() returns the same "need more" result when the head is unfinished and when it
        // has been read; only m_head tells them apart. Once it is set, later calls go straight to
        // the body.
        Result head = readHead(input);
        if (!m_head)
            return head;
    }
    switch (m_body) {
    case Body::None: return complete(m_pos);
    case Body::Length:
        // Nothing is copied until the whole body is there. With the head ending at 120 and a
        // length of 10, this waits for 130 bytes and then reports 130 as consumed.
        // `continueWanted` is set on each such call; sending it once is the connection's part.
        if (input.size() - m_pos < m_length) {
            Result r;
            r.continueWanted = m_head->expectContinue;
            return r;
        }
        m_head->body = input.sliced(m_pos, qsizetype(m_length)).toByteArray();
        return complete(m_pos + qsizetype(m_length));
    case Body::Chunked: return readChunked(input);
    }
    return {};
}

RequestReader::Result RequestReader::readHead(QByteArrayView input)
{
    qsizetype start = 0;
    // Empty lines before the request line are skipped, as after a body that was sent with an extra
    // line end. They still count towards maxHeadBytes, since `end` is measured from the start of
    // the input.
    while (start < input.size() && (input[start] == '\r' || input[start] == '\n'))
        ++start;
    // The head ends at the first empty line: "\n\n" or "\n\r\n".
    qsizetype end = -1;
    // Starting at m_scanFrom keeps a head that arrives byte by byte from being searched from its
    // start each time.
    for (qsizetype i = std::max(start, m_scanFrom); i < input.size(); ++i) {
        if (input[i] != '\n')
            continue;
        if (i + 1 < input.size() && input[i + 1] == '\n') {
            end = i + 2;
            break;
        }
        if (i + 2 < input.size() && input[i + 1] == '\r' && input[i + 2] == '\n') {
            end = i + 3;
            break;
        }
    }
    if (end < 0) {
        // Here and below the limit is the same, so a head that is too large is refused whether it
        // comes whole or in pieces.
        if (input.size() > m_limits.maxHeadBytes)
            return failed(413, "Request head larger than " + QByteArray::number(m_limits.maxHeadBytes) + " bytes");
        // A line end cut off at the end of the input is looked at again.
        m_scanFrom = std::max(start, input.size() - 2);
        return {};
    }
    if (end > m_limits.maxHeadBytes)
        return failed(413, "Request head larger than " + QByteArray::number(m_limits.maxHeadBytes) + " bytes");

    QList<QByteArrayView> lines;
    // The range starts with a character that is no line end and finishes with "\n". So each pass
    // finds a line end, and a request line is left once the empty line is removed.
    for (QByteArrayView rest = input.sliced(start, end - start); !rest.isEmpty();) {
        const qsizetype nl = rest.indexOf('\n');
        const auto line = lineText(rest.first(nl));
        if (!line)
            return failed(400, "Stray carriage return in the request head");
        lines << *line;
        rest = rest.sliced(nl + 1);
    }
    lines.removeLast(); // the empty line

    RequestMessage m;
    // Each single blank splits, so two in a row give a fourth, empty part and the line is refused.
    const QByteArrayList parts = lines.first().toByteArray().split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || !isTarget(parts[1]))
        return failed(400, "Malformed request line");
    m.method = parts[0];
    m.target = parts[1];
    if (parts[2] == "HTTP/1.1")
        m.minorVersion = 1;
    else if (parts[2] == "HTTP/1.0")
        m.minorVersion = 0;
    else if (parts[2].startsWith("HTTP/"))
        return failed(505, "HTTP version not supported: " + parts[2]);
    else
        return failed(400, "Malformed request line");

    std::optional<qint64> length;
    QByteArrayList codings;
    bool close = false;
    bool keepAlive = false;
    bool hasCodings = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        if (line.startsWith(' ') || line.startsWith('\t'))
            return failed(400, "Folded header line");
        const qsizetype colon = line.indexOf(':');
        // A missing colon (-1) and an empty name (0) both fail. So does a blank before the colon,
        // as in "Content-Length : 5", which another reader might take for a different header.
        if (colon <= 0 || !isToken(line.first(colon)))
            return failed(400, "Malformed header line");
        HttpHeader h{line.first(colon).toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()};
        if (!isFieldValue(h.value))
            return failed(400, "Control character in a header value");
        const QByteArray name = h.name.toLower();
        if (name == "content-length") {
            const auto n = decimal(h.value);
            if (!n)
                return failed(400, "Malformed Content-Length");
            // Repeats are compared as numbers: "5" and "05" agree, "5" and "6" do not.
            if (length && *length != *n)
                return failed(400, "Conflicting Content-Length headers");
            length = n;
        } else if (name == "transfer-encoding") {
            // Noted apart from the list: a header with an empty value adds no coding, yet must be
            // refused below rather than pass for a request without a body.
            hasCodings = true;
            codings << tokens(h.value);
        } else if (name == "host") {
            if (m.host)
                return failed(400, "More than one Host header");
            m.host = h.value;
        } else if (name == "connection") {
            for (const QByteArray &t : tokens(h.value)) {
                close = close || t == "close";
                keepAlive = keepAlive || t == "keep-alive";
            }
        } else if (name == "expect") {
            m.expectContinue = h.value.compare("100-continue", Qt::CaseInsensitive) == 0 && m.minorVersion == 1;
        }
        // This has to stay the last use of `h`, which is moved from here.
        m.headers << std::move(h);
    }
    // "close" wins over "keep-alive" when both are sent. Without either, HTTP/1.1 stays open and
    // HTTP/1.0 closes.
    m.keepAlive = !close && (m.minorVersion == 1 || keepAlive);

    // Two ways to tell where the body ends are a way to smuggle a request
    // past whatever stands in front of the server.
    if (hasCodings && length)
        return failed(400, "Content-Length and Transfer-Encoding together");
    // The codings of all such headers are joined first, so "chunked" sent twice is refused as
    // well.
    if (hasCodings && codings != QByteArrayList{"chunked"})
        return failed(501, "Transfer-Encoding other than chunked");
    if (length && *length > m_limits.maxBodyBytes)
        return failed(413, "Request body larger than " + QByteArray::number(m_limits.maxBodyBytes) + " bytes");

    // Set only after the last check: readRequest() takes an empty m_head as the sign to hand back
    // the failure.
    m_head = std::move(m);
    m_pos = end;
    if (hasCodings) {
        m_body = Body::Chunked;
        m_chunk = Chunk::Size;
    } else if (length && *length > 0) {
        m_body = Body::Length;
        m_length = *length;
    } else {
        m_body = Body::None;
    }
    return {};
}

RequestReader::Result RequestReader::readChunked(QByteArrayView input)
{
    // Each pass uses up one piece and moves m_pos; the state stays in the members when the input
    // runs out. "4\r\nabcd\r\n0\r\n\r\n" goes Size, Data, DataEnd, Size, Trailer, with m_pos 3, 7,
    // 9, 12 and 14 bytes past the head.
    for (;;) {
        switch (m_chunk) {
        case Chunk::Size:
        case Chunk::Trailer: {
            const qsizetype nl = input.indexOf('\n', m_pos);
            if (nl < 0) {
                if (m_chunk == Chunk::Size && input.size() - m_pos > MaxChunkLine)
                    return failed(400, "Malformed chunk size");
                if (m_chunk == Chunk::Trailer && m_trailerBytes + input.size() - m_pos > m_limits.maxHeadBytes)
                    return failed(413, "Request trailer too large");
                Result r;
                // Once a chunk's data has arrived, the client is plainly not waiting for leave to
                // send it.
                r.continueWanted = m_head->expectContinue && m_head->body.isEmpty() && m_chunk == Chunk::Size;
                return r;
            }
            // The sizes are judged before the content, as they are while
            // the line is still arriving.
            if (m_chunk == Chunk::Size && nl - m_pos > MaxChunkLine)
                return failed(400, "Malformed chunk size");
            if (m_chunk == Chunk::Trailer && m_trailerBytes + nl + 1 - m_pos > m_limits.maxHeadBytes)
                return failed(413, "Request trailer too large");
            const auto line = lineText(input.sliced(m_pos, nl - m_pos));
            if (!line)
                return failed(400, "Stray carriage return in the chunked body");
            if (m_chunk == Chunk::Trailer) {
                // Finished lines are added up, so the limit holds for the trailer as a whole. Its
                // fields are dropped, not added to the headers.
                m_trailerBytes += nl + 1 - m_pos;
                m_pos = nl + 1;
                if (line->isEmpty())
                    return complete(m_pos);
                continue;
            }
            m_pos = nl + 1;
            // "1a;name=value": extensions are allowed and ignored.
            const qsizetype semicolon = line->indexOf(';');
            const auto size = hexadecimal((semicolon < 0 ? *line : line->first(semicolon)).trimmed());
            if (!size)
                return failed(400, "Malformed chunk size");
            // Judged on the announced size, before any of the chunk is stored.
            if (m_head->body.size() + *size > m_limits.maxBodyBytes)
                return failed(413, "Request body larger than " + QByteArray::number(m_limits.maxBodyBytes) + " bytes");
            if (*size == 0) {
                m_chunk = Chunk::Trailer;
            } else {
                m_chunk = Chunk::Data;
                m_chunkLeft = *size;
            }
            continue;
        }
        case Chunk::Data: {
            // With 26 bytes announced and 10 here, 10 are taken and 16 remain for later calls.
            // These bytes are not read again, as m_pos has passed them.
            const qsizetype take = qsizetype(std::min<qint64>(m_chunkLeft, input.size() - m_pos));
            m_head->body += input.sliced(m_pos, take);
            m_pos += take;
            m_chunkLeft -= take;
            if (m_chunkLeft > 0)
                return {};
            m_chunk = Chunk::DataEnd;
            continue;
        }
        case Chunk::DataEnd:
            if (m_pos < input.size() && input[m_pos] == '\n') {
                m_pos += 1;
            } else if (m_pos + 1 < input.size() && input[m_pos] == '\r' && input[m_pos + 1] == '\n') {
                m_pos += 2;
            } else if (input.size() - m_pos < 2 && (m_pos == input.size() || input[m_pos] == '\r')) {
                return {};
            } else {
                return failed(400, "Chunk data not followed by a line end");
            }
            m_chunk = Chunk::Size;
            continue;
        }
    }
}

RequestReader::Result RequestReader::complete(qsizetype end)
{
    Result r;
    r.status = Status::Complete;
    r.request = std::move(*m_head);
    r.consumed = end;
    // Needed even though the request was moved out: a moved-from optional still counts as set, and
    // the next read() would skip the head. The offsets return to 0 because the caller cuts the
    // consumed bytes off.
    reset();
    return r;
}

void RequestReader::reset()
{
    m_scanFrom = 0;
    m_head.reset();
    m_body = Body::None;
    m_length = 0;
    m_pos = 0;
    m_chunk = Chunk::Size;
    m_chunkLeft = 0;
    m_trailerBytes = 0;
}

} // namespace kelto::alpaca
