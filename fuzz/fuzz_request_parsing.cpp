// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the network interface's request handling.
//
// An input is a request in short form, cut the way the server cuts one:
//   "PUT /api/v1/focuser/0/move?ClientID=1\nPosition=5&ClientTransactionID=2"
// the method up to the first blank, the target up to the next blank or the
// end of the line (path, then the query after "?"), and everything after the
// first line feed is the body.  The pieces go through the decoding functions
// and then through the dispatcher.  Reads are answered from a state with
// nothing connected; a call for the driver's thread is answered at once with
// "too many clients", so no focuser object is made and no device is needed,
// while the whole path up to the member call (path, member, verb, body
// limit, form, every parameter check, transaction IDs, JSON) is run as a
// network request runs it.
//
// The same bytes, taken whole as they would come off a connection, also go
// through the HTTP request reader: once in one piece and once a few bytes at
// a time, as a slow peer sends them; and through the look at the request
// line that tells a Halt on a connection the server has no room for.
//
// Besides crashes and sanitizer findings, an answer that is not one of the
// interface's forms, a decoding that does not give back what a client
// escaped, a request read differently in pieces than whole, and a Halt told
// otherwise than the reader reads the request, abort the run.

#include "alpaca/Dispatcher.h"
#include "alpaca/ErrorMapping.h"
#include "alpaca/HttpRequestReader.h"
#include "alpaca/MemberTable.h"
#include "alpaca/RequestParsing.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

using namespace kelto;
using namespace kelto::alpaca;

[[noreturn]] void fault(const char *what, const QByteArray &detail = {})
{
    std::fprintf(stderr, "fault: %s\n%s\n", what, detail.constData());
    std::abort();
}

// The HTTP parser matches method names exactly, so "get" is not GET.
Verb verbOf(QByteArrayView method)
{
    if (method == "GET")
        return Verb::Get;
    if (method == "PUT")
        return Verb::Put;
    return Verb::Other;
}

class NoDriver : public DriverAccess {
public:
    StateSnapshot state() override { return StateSnapshot(); }
    void log(traffic::Notes) override {}
    void call(const Member &, quint32, const Arguments &, std::function<void(const CallOutcome &)> done) override
    {
        done({failure(codes::TooManyClients, QStringLiteral("Too many clients")), 0});
    }
    // A setup that reaches the driver is refused as while a move runs.
    void setup(const SetupCall &, std::function<void(const SetupAnswer &)> done) override
    {
        done({409, QJsonObject{{QStringLiteral("saved"), false}, {QStringLiteral("refusal"), QStringLiteral("busy")}}});
    }
    const NightHistory *history() override { return nullptr; }
    const MessageLog *operatorMessages() override { return nullptr; }
};

// A setup PUT may switch the traces on: their lines would only slow the
// run down.
void dropDebugLines(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

struct Driver {
    Driver() { qInstallMessageHandler(dropDebugLines); }
    NoDriver access;
    Dispatcher dispatcher{access,
                          {QStringLiteral("2a4b6c8d-0000-4000-8000-000000000000"), QStringLiteral("/tmp/kelto.ini"),
                           QStringLiteral("http://127.0.0.1:11111/")}};
};

Driver &driver()
{
    static Driver d;
    return d;
}

void checkNumbers(QStringView text)
{
    if (const auto n = parseInt32(text)) {
        if (parseInt32(QString::number(*n)) != n)
            fault("parseInt32 does not read back its own value", text.toUtf8());
    }
    if (const auto u = parseUInt32(text)) {
        if (parseUInt32(QString::number(*u)) != u)
            fault("parseUInt32 does not read back its own value", text.toUtf8());
        const auto n = parseInt32(text);
        if (*u <= quint32(std::numeric_limits<qint32>::max()) && (!n || quint32(*n) != *u))
            fault("parseInt32 and parseUInt32 disagree", text.toUtf8());
    }
    parseBool(text);
}

void checkFields(const Fields &fields)
{
    for (const Field &f : fields) {
        checkNumbers(f.value);
        for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            const Lookup l = findField(fields, f.name, cs);
            if (l.kind == Lookup::Kind::Missing)
                fault("a field that is there is not found", f.name.toUtf8());
            transactionIdValue(l);
        }
        // What a client escapes comes back as it was.
        const QByteArray form = QUrl::toPercentEncoding(f.name) + '=' + QUrl::toPercentEncoding(f.value);
        const auto again = decodeForm(form);
        if (!again || again->size() != 1 || (*again)[0].name != f.name || (*again)[0].value != f.value)
            fault("an escaped field does not decode to itself", form);
    }
}

// The setup page's own answers: JSON objects, a CSV file, the page.
void checkPageReply(const HttpReply &reply)
{
    if (reply.contentType.startsWith("text/plain")) {
        if (reply.status < 400 || reply.body.isEmpty())
            fault("a page refusal without a plain-text reason", reply.body);
        return;
    }
    if (reply.status == 200 && (reply.contentType.startsWith("text/html") || reply.contentType.startsWith("text/csv")))
        return;
    if (reply.contentType != "application/json" || (reply.status != 200 && reply.status != 409))
        fault("an unexpected page answer", QByteArray::number(reply.status) + ' ' + reply.contentType);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        fault("a page answer whose body is not a JSON object", reply.body);
}

void checkReply(const HttpReply &reply)
{
    switch (reply.status) {
    case 200: {
        if (reply.contentType != "application/json")
            fault("200 without JSON", reply.contentType);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            fault("200 whose body is not a JSON object", reply.body);
        const QJsonObject o = doc.object();
        for (const char *key : {"ClientTransactionID", "ServerTransactionID", "ErrorNumber", "ErrorMessage"})
            if (!o.contains(QLatin1String(key)))
                fault("JSON answer without a key", reply.body);
        return;
    }
    case 400:
    case 404:
    case 413:
        if (!reply.contentType.startsWith("text/plain") || reply.body.isEmpty())
            fault("refusal without a plain-text reason", reply.body);
        return;
    default: fault("unexpected status", QByteArray::number(reply.status));
    }
}

// What the reader made of a connection's bytes, one line per request.
QByteArray readRequests(QByteArrayView input, qsizetype piece)
{
    // Small limits, so that inputs reach them.
    RequestReader reader({512, 1024});
    QByteArray buffer;
    QByteArray outcome;
    for (qsizetype fed = 0; fed < input.size();) {
        const qsizetype n = std::min(piece, input.size() - fed);
        buffer += input.sliced(fed, n);
        fed += n;
        for (;;) {
            const RequestReader::Result r = reader.read(buffer);
            if (r.status == RequestReader::Status::NeedMore)
                break;
            if (r.status == RequestReader::Status::Failed)
                return outcome + "failed " + QByteArray::number(r.httpStatus) + ' ' + r.reason + '\n';
            const RequestMessage &m = r.request;
            if (r.consumed <= 0 || r.consumed > buffer.size() || m.body.size() > 1024)
                fault("a request read beyond its bounds", buffer);
            outcome += m.method + ' ' + m.target + ' ' + QByteArray::number(m.minorVersion) + ' ' +
                       QByteArray::number(m.keepAlive) + ' ' + m.host.value_or("-") + ' ' + m.body.toHex() + '\n';
            buffer.remove(0, r.consumed);
        }
    }
    return outcome;
}

void checkReader(QByteArrayView input)
{
    const QByteArray whole = readRequests(input, input.size() + 1);
    if (readRequests(input, 3) != whole)
        fault("a request read in pieces is not read as whole", input.toByteArray());
}

// What a connection with no room is judged by: once known it stays so as
// more bytes come, and it agrees with the request the reader reads.
void checkHaltLine(QByteArrayView input)
{
    const std::optional<bool> whole = asksForHalt(input);
    for (const qsizetype n : {qsizetype(4), input.size() / 2}) {
        const std::optional<bool> part = asksForHalt(input.first(std::min(n, input.size())));
        if (part && part != whole)
            fault("a Halt told from the first bytes is told otherwise from more", input.toByteArray());
    }
    RequestReader reader({8 * 1024, 64 * 1024});
    const RequestReader::Result r = reader.read(input);
    if (r.status != RequestReader::Status::Complete)
        return;
    const QByteArray target = r.request.target;
    const qsizetype mark = target.indexOf('?');
    const DevicePath path = parseDevicePath(QString::fromLatin1(mark < 0 ? target : target.first(mark)));
    const bool halt = r.request.method == "PUT" && path.error.isEmpty() && path.member == u"halt";
    if (whole != halt)
        fault("a Halt told from the request line differs from the request read", input.toByteArray());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    checkReader(input);
    checkHaltLine(input);
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArrayView line = lineEnd < 0 ? input : input.first(lineEnd);
    const QByteArrayView body = lineEnd < 0 ? QByteArrayView() : input.sliced(lineEnd + 1);

    const qsizetype space = line.indexOf(' ');
    const QByteArrayView method = space < 0 ? line : line.first(space);
    QByteArrayView target = space < 0 ? QByteArrayView() : line.sliced(space + 1);
    if (const qsizetype end = target.indexOf(' '); end >= 0)
        target = target.first(end);
    const qsizetype mark = target.indexOf('?');
    const QByteArrayView path = mark < 0 ? target : target.first(mark);
    const QByteArrayView query = mark < 0 ? QByteArrayView() : target.sliced(mark + 1);

    for (const QByteArrayView form : {query, body}) {
        if (const auto fields = decodeForm(form))
            checkFields(*fields);
    }
    for (const QByteArray &segment : path.toByteArray().split('/')) {
        const auto decoded = decodePathSegment(segment);
        if (decoded && !segment.contains('%') && *decoded != QString::fromUtf8(segment))
            fault("a segment without escapes changed in decoding", segment);
    }
    const QString pathText = QString::fromUtf8(path);
    const DevicePath device = parseDevicePath(pathText);
    if (device.error.isEmpty() == device.member.isEmpty())
        fault("a device path is neither understood nor refused", path.toByteArray());

    HttpRequest request;
    request.verb = verbOf(method);
    request.path = pathText;
    request.query = query.toByteArray();
    request.body = body.toByteArray();
    // A script on this machine, whose changes of the setup are taken: its
    // body goes all the way to the driver.
    request.peer = QHostAddress(QHostAddress::LocalHost);
    request.peerOnThisMachine = true;
    request.contentType = "application/json";
    const bool page = pathText == u"/setup" || pathText.startsWith(u"/setup/");
    bool answered = false;
    driver().dispatcher.handle(request, [&answered, page](const HttpReply &reply) {
        if (answered)
            fault("a request answered twice");
        answered = true;
        if (page)
            checkPageReply(reply);
        else
            checkReply(reply);
    });
    if (!answered)
        fault("a request left unanswered");
    return 0;
}
