// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/RequestParsing.h"

#include <QStringDecoder>
#include <QStringList>

#include <limits>

namespace kelto::alpaca {

namespace {

// Takes apart the text of a request: form fields, the device path, numbers and booleans. The
// functions share no state and report bad input through an empty optional, a Lookup kind or an
// error text. Form fields and path segments go through the same percent decoding and differ only
// in how "+" is read. asksForHalt() uses the path parser on the first line of input that may still
// be incomplete.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Collects raw bytes first and reads them as UTF-8 at the end, because one character may span
// several escapes: "%C3%A9" is two bytes but one letter.
std::optional<QString> percentDecode(QByteArrayView text, bool plusIsSpace)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Two characters must follow the percent sign: "%4" has size 2 and fails at i = 0,
            // "%41" has size 3 and passes.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            // "%2F" gives 2 * 16 + 15 = 47, the slash.
            bytes.append(char(hi * 16 + lo));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            bytes.append(' ');
        } else {
            bytes.append(c);
        }
    }
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works only when its result is turned into a QString, so hasError() must be asked
    // after this line.
    QString decoded = utf8(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return decoded;
}

// ASCII digits only, no digits of other scripts. Empty text fails, and so does a lone sign in
// parseInt32().
bool allDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

std::optional<Fields> decodeForm(QByteArrayView text)
{
    Fields fields;
    qsizetype start = 0;
    // The loop also runs at start == size, where the piece is empty and skipped; the next start is
    // size + 1 and ends it. Empty text thus gives an empty list, not a failure.
    while (start <= text.size()) {
        qsizetype end = text.indexOf('&', start);
        if (end < 0)
            end = text.size();
        const QByteArrayView piece = text.sliced(start, end - start);
        start = end + 1;
        if (piece.isEmpty())
            continue;
        // Only the first "=" divides: "a=b=c" is a with "b=c", and "a" alone has an empty value.
        // Dividing before decoding keeps an escaped "&" or "=" inside its field.
        const qsizetype eq = piece.indexOf('=');
        const auto name = percentDecode(eq < 0 ? piece : piece.first(eq), true);
        const auto value = percentDecode(eq < 0 ? QByteArrayView() : piece.sliced(eq + 1), true);
        // One malformed escape refuses the whole form.
        if (!name || !value)
            return std::nullopt;
        fields.append(Field{*name, *value});
    }
    return fields;
}

// In a path "+" is an ordinary character, not a space.
std::optional<QString> decodePathSegment(QByteArrayView segment) { return percentDecode(segment, false); }

Lookup findField(const Fields &fields, QStringView name, Qt::CaseSensitivity cs)
{
    Lookup result;
    for (const Field &f : fields) {
        if (QStringView(f.name).compare(name, cs) != 0)
            continue;
        // A second match is a duplicate even if both values are equal, and neither value is handed
        // out.
        if (result.kind == Lookup::Kind::Found)
            return Lookup{Lookup::Kind::Duplicate, QString()};
        result = Lookup{Lookup::Kind::Found, f.value};
    }
    return result;
}

std::optional<bool> parseBool(QStringView text)
{
    if (text.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

std::optional<qint32> parseInt32(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    if (!allDigits(text))
        return std::nullopt;
    qint64 magnitude = 0;
    for (QChar c : text) {
        magnitude = magnitude * 10 + (c.unicode() - u'0');
        // Allows 2147483648 so that the lowest value, -2147483648, can be read. Checking after
        // each digit stops a long text before the 64-bit sum can overflow.
        if (magnitude > qint64(1) << 31)
            return std::nullopt;
    }
    const qint64 value = negative ? -magnitude : magnitude;
    // Catches 2147483648 without a minus, which the loop lets through.
    if (value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

std::optional<quint32> parseUInt32(QStringView text)
{
    if (!allDigits(text))
        return std::nullopt;
    quint64 value = 0;
    for (QChar c : text) {
        value = value * 10 + (c.unicode() - u'0');
        // 4294967295 is the last value accepted; the check at each digit keeps the 64-bit sum far
        // from overflowing.
        if (value > std::numeric_limits<quint32>::max())
            return std::nullopt;
    }
    return quint32(value);
}

// Never fails: a missing, repeated or unreadable id becomes 0.
quint32 transactionIdValue(const Lookup &lookup)
{
    if (lookup.kind != Lookup::Kind::Found)
        return 0;
    return parseUInt32(lookup.value).value_or(0);
}

DevicePath parseDevicePath(QStringView rawPath)
{
    // ["", "api", "v1", "focuser", "0", "position"]; splitting before
    // decoding keeps an escaped "/" inside its segment.
    const QList<QStringView> raw = rawPath.split(u'/');
    QStringList seg;
    for (QStringView r : raw) {
        const auto decoded = decodePathSegment(r.toUtf8());
        if (!decoded)
            return {QString(), QStringLiteral("Malformed escape in the path")};
        seg << *decoded;
    }
    // The segments are checked from left to right, each length before its index, so the error
    // names the first one that does not fit.
    if (seg.size() < 2 || !seg[0].isEmpty() || seg[1] != u"api")
        return {QString(), QStringLiteral("Not a device API path")};
    if (seg.size() < 3 || seg[2] != u"v1")
        return {QString(), QStringLiteral("Unsupported API version: ") + (seg.size() < 3 ? QString() : seg[2])};
    if (seg.size() < 4 || seg[3] != u"focuser")
        return {QString(), QStringLiteral("Unknown device type: ") + (seg.size() < 4 ? QString() : seg[3])};
    if (seg.size() < 5 || !parseUInt32(seg[4]))
        return {QString(), QStringLiteral("Invalid device number: ") + (seg.size() < 5 ? QString() : seg[4])};
    // A well-formed number other than 0 gets its own error; "00" also reads as 0 and passes.
    if (*parseUInt32(seg[4]) != 0)
        return {QString(), QStringLiteral("Unknown device number: ") + seg[4]};
    // A path that ends in "/0/" has an empty sixth segment and counts as having no member.
    if (seg.size() < 6 || seg[5].isEmpty())
        return {QString(), QStringLiteral("Missing member name")};
    if (seg.size() > 6)
        return {QString(), QStringLiteral("Unexpected path after the member name")};
    // The member is returned as decoded, without checking that it exists.
    return {seg[5], QString()};
}

// True or false once it is certain, nothing while more input is needed to tell.
std::optional<bool> asksForHalt(QByteArrayView input)
{
    // Empty lines before a request are skipped, as the request reader does.
    while (input.startsWith('\r') || input.startsWith('\n'))
        input = input.sliced(1);
    // Another method is known from its first bytes.
    const QByteArrayView put("PUT ");
    // Input still shorter than the method is compared the other way round: "PU" may yet become a
    // PUT, "GE" cannot.
    if (!input.startsWith(put) && !put.startsWith(input))
        return false;
    // The whole line is needed, since a path cut short could look like another member.
    const qsizetype end = input.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    const QByteArrayView line = input.first(end);
    // "PUT " has no line end, so input that reached this point starts with all four bytes and the
    // line is long enough to slice.
    const QByteArrayView rest = line.sliced(4);
    const qsizetype blank = rest.indexOf(' ');
    QByteArrayView target = blank < 0 ? rest : rest.first(blank);
    if (const qsizetype query = target.indexOf('?'); query >= 0)
        target = target.first(query);
    const DevicePath path = parseDevicePath(QString::fromLatin1(target));
    return path.error.isEmpty() && path.member == u"halt";
}

} // namespace kelto::alpaca
