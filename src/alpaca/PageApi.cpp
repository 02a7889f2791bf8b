// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/PageApi.h"

#include "alpaca/AlpacaLog.h"
#include "alpaca/SetupPage.h"
#include "ascom/FocuserReads.h"
#include "core/MessageLog.h"
#include "core/NightHistory.h"
#include "core/TextFormat.h"
#include "core/Trace.h"
#include "platform/PeerAddress.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace kelto::alpaca {

namespace {

// Answers the HTTP requests at /setup and below it. A fixed table pairs path and verb with a
// handler; handle() finds the row, decodes the query and calls it, and the handler sends its
// answer through the reply callback. Status, history and messages are built from what the driver
// access hands out, while settings go to the driver together with a callback that sends the
// answer. Both PUT handlers must pass refuseChange() before they look at the body.
const QByteArray JsonType = QByteArrayLiteral("application/json");

HttpReply json(int status, const QJsonObject &body)
{
    return {status, JsonType, QJsonDocument(body).toJson(QJsonDocument::Compact), {}};
}

// A whole number from the query ("after=1712345678901"); 0 when absent.
qint64 queryNumber(const Fields &query, QStringView name)
{
    // A name given twice counts as not found, so "after=1&after=2" gives 0, as do text that is no
    // number, a negative number and one too large for 64 bits.
    const Lookup l = findField(query, name, Qt::CaseInsensitive);
    bool ok = false;
    const qint64 n = l.kind == Lookup::Kind::Found ? l.value.toLongLong(&ok) : 0;
    return ok && n > 0 ? n : 0;
}

QByteArray markKind(NightHistory::MarkKind kind)
{
    // The word goes into both the JSON and the CSV history; a kind other than Compensation reads
    // as "move".
    return kind == NightHistory::MarkKind::Compensation ? "compensation" : "move";
}

// NaN stands for no temperature and becomes an empty text: the CSV column stays empty, and
// history() turns it into null because JSON has no NaN.
QByteArray temperatureText(double celsius)
{
    return std::isnan(celsius) ? QByteArray() : text::fmt0_00(celsius).toLatin1();
}

bool isJson(const QByteArray &contentType)
{
    // Parameters after the semicolon and the case are ignored, so "Application/JSON;
    // charset=utf-8" passes. A missing type splits into one empty piece and does not match.
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    return type == JsonType;
}

} // namespace

// One row of the table in handle(). A path that takes several verbs has a row for each, and the
// views point at string literals, which outlive the table.
struct PageApi::Route {
    QStringView path;
    Verb verb;
    void (PageApi::*handler)(const HttpRequest &, const Fields &, const ReplyTo &);
};

// Driver and identity are kept as references, so both must outlive this object; identity fields
// are read anew for each page.
PageApi::PageApi(DriverAccess &driver, const PageIdentity &identity) : m_driver(driver), m_identity(identity) {}

// False leaves `reply` untouched, so the caller can try elsewhere. True means the request is
// taken, though the answer may come through `reply` after this returns, as with the settings.
bool PageApi::handle(const HttpRequest &request, const ReplyTo &reply)
{
    static const std::array<Route, 9> Routes{{
        {u"/setup", Verb::Get, &PageApi::page},
        {u"/setup/v1/focuser/0/setup", Verb::Get, &PageApi::page},
        {u"/setup/v1/focuser/0/settings", Verb::Get, &PageApi::readSettings},
        {u"/setup/v1/focuser/0/settings", Verb::Put, &PageApi::saveSettings},
        {u"/setup/v1/focuser/0/trace", Verb::Put, &PageApi::setTrace},
        {u"/setup/v1/focuser/0/status", Verb::Get, &PageApi::status},
        {u"/setup/v1/focuser/0/history", Verb::Get, &PageApi::history},
        {u"/setup/v1/focuser/0/history.csv", Verb::Get, &PageApi::historyCsv},
        {u"/setup/v1/focuser/0/messages", Verb::Get, &PageApi::messages},
    }};
    // The slash matters: "/setupx" is not taken, while "/setup/x" is and ends in the 404 below.
    if (request.path != u"/setup" && !request.path.startsWith(u"/setup/"))
        return false;
    // Gathers the verbs of rows whose path fits but whose verb does not. A full match returns from
    // the loop, so an empty list after it means that no row has the path.
    QStringList allowed;
    for (const Route &route : Routes) {
        if (request.path != route.path)
            continue;
        // The search goes on because a later row may have the same path: a PUT to settings passes
        // the GET row first. A DELETE there collects "GET, PUT" for the 405.
        if (request.verb != route.verb) {
            allowed << (route.verb == Verb::Get ? QStringLiteral("GET") : QStringLiteral("PUT"));
            continue;
        }
        // Decoded only once path and verb fit, so a bad escape on an unknown path still gives 404.
        const auto query = decodeForm(request.query);
        if (!query) {
            reply(plainTextReply(400, QStringLiteral("Malformed escape in the query")));
            return true;
        }
        (this->*route.handler)(request, *query, reply);
        return true;
    }
    if (allowed.isEmpty()) {
        reply(plainTextReply(404, QStringLiteral("Not found: ") + request.path));
        return true;
    }
    // No cross-origin permission is answered: a browser asking first
    // (OPTIONS) for another site's page hears only what is allowed here.
    allowed.removeDuplicates();
    const QString verbs = allowed.join(u", ");
    HttpReply refused = plainTextReply(405, QStringLiteral("%1 answers %2 only").arg(request.path, verbs));
    // HTTP requires a 405 to name the permitted verbs in Allow.
    refused.headers = {{"Allow", verbs.toLatin1()}};
    reply(refused);
    return true;
}

// Worked out for each request, so a call of setRemoteSetupAllowed() counts from the next one on.
bool PageApi::mayChange(const HttpRequest &request) const
{
    return platform::mayChangeSetup(request.peer, m_remoteSetupAllowed);
}

std::optional<HttpReply> PageApi::refuseChange(const HttpRequest &request) const
{
    if (!mayChange(request))
        return plainTextReply(403, platform::remoteSetupRefusal());
    if (!isJson(request.contentType))
        return plainTextReply(415, QStringLiteral("A change is sent as JSON (Content-Type: application/json)"));
    // The page's own origin is this server as the request names it.
    if (request.origin &&
        (!request.host || request.origin->compare("http://" + *request.host, Qt::CaseInsensitive) != 0))
        return plainTextReply(403, QStringLiteral("Refused: the change comes from a page of another site (%1)")
                                       .arg(QString::fromUtf8(request.origin->left(100))));
    // A missing header passes here and is dealt with below. "same-site" is refused as well, since
    // it also covers other hosts and ports of the site. At most 100 bytes of the header are
    // echoed.
    if (request.fetchSite && request.fetchSite->trimmed().compare("same-origin", Qt::CaseInsensitive) != 0)
        return plainTextReply(403, QStringLiteral("Refused: the change does not come from the setup page itself "
                                                  "(Sec-Fetch-Site: %1)")
                                       .arg(QString::fromUtf8(request.fetchSite->left(100))));
    // A program that sends neither is no browser; from another computer a
    // browser's page is the only way in.
    if (!request.origin && !request.fetchSite && !request.peerOnThisMachine)
        return plainTextReply(403, QStringLiteral("From another computer the setup is changed on the setup page"));
    // A body of exactly MaxBodyBytes still passes. The handlers parse the body only after this
    // check.
    if (request.body.size() > MaxBodyBytes)
        return plainTextReply(413, QStringLiteral("Request body larger than %1 bytes").arg(MaxBodyBytes));
    return std::nullopt;
}

void PageApi::page(const HttpRequest &request, const Fields &, const ReplyTo &reply)
{
    // One snapshot serves the whole page, so its values belong to the same moment.
    const StateSnapshot state = m_driver.state();
    SetupPageState page;
    page.deviceName = FocuserReads::Name();
    page.description = FocuserReads::Description();
    page.driverVersion = FocuserReads::DriverVersion();
    page.manufacturer = Manufacturer;
    page.programVersion = programVersion();
    page.absolute = state.absolute;
    page.manualStep = state.manualStep;
    page.listenUrl = m_identity.listenUrl;
    page.uniqueId = m_identity.uniqueId;
    // Two routes lead here; the device's own setup path asks for the setup opened, plain /setup
    // does not.
    page.openSetup = request.path != u"/setup";
    if (request.peerOnThisMachine)
        page.settingsFile = m_identity.settingsFile;
    HttpReply html{200, QByteArrayLiteral("text/html; charset=utf-8"), setupPageHtml(page), {}};
    // The page moves the motor: no other site may show it in a frame and
    // trick the operator into clicking it.
    html.headers = {{"Content-Security-Policy", "frame-ancestors 'none'"}, {"X-Frame-Options", "DENY"}};
    reply(html);
}

void PageApi::readSettings(const HttpRequest &request, const Fields &query, const ReplyTo &reply)
{
    SetupCall call;
    // A ClientID that is missing, given twice or no number counts as 0 and does not refuse the
    // request.
    call.client = transactionIdValue(findField(query, u"ClientID", Qt::CaseInsensitive));
    call.local = request.peerOnThisMachine;
    // Refuses nothing here: it travels along so that the answer can say whether changes are
    // allowed and leave out the device paths if not.
    call.mayChange = mayChange(request);
    // The callback holds its own copy of `reply`, so it stays usable after this method has
    // returned.
    m_driver.setup(call, [reply](const SetupAnswer &a) { reply(json(a.status, a.body)); });
}

void PageApi::saveSettings(const HttpRequest &request, const Fields &query, const ReplyTo &reply)
{
    // Must stay first: nothing of the body is parsed, and the driver is not asked, for a peer that
    // may not change the setup.
    if (const auto refused = refuseChange(request)) {
        reply(*refused);
        return;
    }
    // Yields either the request or a text saying what is wrong with it; the text goes back as a
    // 400 without reaching the driver.
    auto parsed = parseSetupRequest(request.body);
    if (const QString *problem = std::get_if<QString>(&parsed)) {
        reply(plainTextReply(400, *problem));
        return;
    }
    SetupCall call;
    call.client = transactionIdValue(findField(query, u"ClientID", Qt::CaseInsensitive));
    call.save = std::get<SetupRequest>(std::move(parsed));
    call.local = request.peerOnThisMachine;
    // Holds because refuseChange() has already asked mayChange() for this request.
    call.mayChange = true;
    m_driver.setup(call, [reply](const SetupAnswer &a) { reply(json(a.status, a.body)); });
}

void PageApi::setTrace(const HttpRequest &request, const Fields &, const ReplyTo &reply)
{
    if (const auto refused = refuseChange(request)) {
        reply(*refused);
        return;
    }
    // These names serve both as the accepted keys and as the keys of the answer, so a new trace
    // needs a row here.
    static const std::array<std::pair<QString, trace::Trace>, 2> Traces{{
        {QStringLiteral("Device"), trace::Trace::Device},
        {QStringLiteral("Clients"), trace::Trace::Clients},
    }};
    // Malformed JSON gives a null document whose object is empty. The key check would pass that,
    // so isObject() below has to catch it.
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    const QJsonObject asked = doc.object();
    // The value must be a true boolean: {"Device": 1} is refused like an unknown key.
    const auto known = [&asked](const QString &key) {
        return asked.value(key).isBool() &&
               std::any_of(Traces.begin(), Traces.end(), [&key](const auto &t) { return t.first == key; });
    };
    const QStringList keys = asked.keys();
    // All keys are checked before any trace is switched, so one bad key changes nothing. An empty
    // object passes and merely reports the current state.
    if (!doc.isObject() || !std::all_of(keys.begin(), keys.end(), known)) {
        reply(plainTextReply(400, QStringLiteral("The traces are switched by {\"Device\": true|false, "
                                                 "\"Clients\": true|false}")));
        return;
    }
    QJsonObject now;
    for (const auto &[name, which] : Traces) {
        // A trace that is left out keeps its state, and one already as asked is not switched
        // again, so the log shows real changes only.
        if (asked.contains(name) && asked.value(name).toBool() != trace::isOn(which)) {
            trace::setOn(which, asked.value(name).toBool());
            qCInfo(lcAlpaca).noquote() << QStringLiteral("The %1 trace was switched %2 from the setup page (%3)")
                                              .arg(name.toLower(),
                                                   trace::isOn(which) ? QStringLiteral("on") : QStringLiteral("off"),
                                                   request.peer.toString());
        }
        // Read back from the trace itself, and for both traces, whether asked for or not.
        now.insert(name, trace::isOn(which));
    }
    reply(json(200, {{QStringLiteral("trace"), now}}));
}

void PageApi::status(const HttpRequest &, const Fields &, const ReplyTo &reply)
{
    const StateSnapshot s = m_driver.state();
    QJsonArray stored;
    // The list stays empty unless the second model is there with its port open. Position and
    // description are looked up by the same slot number, counted from 0.
    if (s.secondModel && s.portOpen)
        for (int slot = 0; slot < int(s.storedPositions.size()); ++slot)
            stored.append(QJsonObject{{QStringLiteral("slot"), slot},
                                      {QStringLiteral("description"), s.storedDescriptions.at(std::size_t(slot))},
                                      {QStringLiteral("position"), s.storedPositions.at(std::size_t(slot))}});
    reply(json(200, {
                        {QStringLiteral("portOpen"), s.portOpen},
                        {QStringLiteral("connecting"), s.connecting},
                        {QStringLiteral("secondModel"), s.secondModel},
                        {QStringLiteral("absolute"), s.absolute},
                        {QStringLiteral("manualStep"), s.manualStep},
                        {QStringLiteral("storedPositions"), stored},
                        {QStringLiteral("setupRefusal"), s.setupRefusal},
                    }));
}

// Each sample is an array of time, position, temperature and link state, such as
// [1712345678901,5000,null,1]; each mark is time, kind, from and to, such as
// [1712345678901,"move",100,200]. The order is fixed, as no names are sent.
void PageApi::history(const HttpRequest &, const Fields &query, const ReplyTo &reply)
{
    const qint64 after = queryNumber(query, u"after");
    const NightHistory *h = m_driver.history();
    // Written by hand: a whole night is tens of thousands of samples.
    QByteArray body = "{\"now\":" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ",\"samples\":[";
    // Without a history both arrays stay empty and the body is still valid JSON.
    if (h) {
        const auto samples = h->samplesAfter(after);
        // 32 bytes a sample is an estimate that spares repeated growing; longer rows still fit, as
        // the array grows by itself.
        body.reserve(body.size() + qsizetype(samples.size()) * 32);
        // Puts the comma before each element but the first, since JSON allows none after the last.
        bool first = true;
        for (const NightHistory::Sample &x : samples) {
            const QByteArray temperature = temperatureText(x.temperatureC);
            body += (first ? "[" : ",[") + QByteArray::number(x.timeMs) + ',' + QByteArray::number(x.position) + ',' +
                    (temperature.isEmpty() ? QByteArray("null") : temperature) + ',' + (x.linked ? "1]" : "0]");
            first = false;
        }
    }
    body += "],\"marks\":[";
    if (h) {
        bool first = true;
        for (const NightHistory::Mark &m : h->marksAfter(after)) {
            body += (first ? "[" : ",[") + QByteArray::number(m.timeMs) + ",\"" + markKind(m.kind) + "\"," +
                    QByteArray::number(m.from) + ',' + QByteArray::number(m.to) + ']';
            first = false;
        }
    }
    body += "]}";
    reply({200, JsonType, body, {}});
}

void PageApi::historyCsv(const HttpRequest &, const Fields &, const ReplyTo &reply)
{
    // The query is not read: the file asks for samples and marks from time 0 on.
    const NightHistory *h = m_driver.history();
    QByteArray csv = "time_utc,position,temperature_c,connected,event\r\n";
    const auto when = [](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toLatin1();
    };
    if (h) {
        const auto samples = h->samplesAfter(0);
        const auto marks = h->marksAfter(0);
        csv.reserve(qsizetype(samples.size()) * 48);
        // One time line: each mark between the samples it came between.
        auto mark = marks.begin();
        // Walks the marks once, keeping its place in `mark` between calls, so both lists must be
        // in rising time. With samples at 1000 and 2000, a mark at 1500 comes between them and one
        // at 2000 just before the second.
        const auto writeMarksUntil = [&](qint64 ms) {
            // A mark's row has the starting position in the position column, leaves temperature
            // and connected empty and fills event; a sample's row leaves event empty.
            for (; mark != marks.end() && mark->timeMs <= ms; ++mark)
                csv += when(mark->timeMs) + ',' + QByteArray::number(mark->from) + ",,," + markKind(mark->kind) +
                       " from " + QByteArray::number(mark->from) + " to " + QByteArray::number(mark->to) + "\r\n";
        };
        for (const NightHistory::Sample &x : samples) {
            writeMarksUntil(x.timeMs);
            csv += when(x.timeMs) + ',' + QByteArray::number(x.position) + ',' + temperatureText(x.temperatureC) + ',' +
                   (x.linked ? "1" : "0") + ",\r\n";
        }
        // Writes the marks later than the last sample, or all of them when there are no samples.
        writeMarksUntil(std::numeric_limits<qint64>::max());
    }
    HttpReply file{200, QByteArrayLiteral("text/csv; charset=utf-8"), csv, {}};
    // Makes a browser save the file under this name instead of showing it.
    file.headers = {{"Content-Disposition", "attachment; filename=\"kelto-focuser-night.csv\""}};
    reply(file);
}

void PageApi::messages(const HttpRequest &, const Fields &query, const ReplyTo &reply)
{
    QJsonArray list;
    // Here `after` is a message number, not a time; queryNumber() gives nothing below 0, so the
    // cast to unsigned keeps the value. Without a log the list is empty.
    if (const MessageLog *log = m_driver.operatorMessages())
        for (const MessageLog::Entry &e : log->after(quint64(queryNumber(query, u"after"))))
            list.append(QJsonObject{{QStringLiteral("number"), qint64(e.number)},
                                    {QStringLiteral("time"), e.timeMs},
                                    {QStringLiteral("text"), e.text}});
    reply(json(200, {{QStringLiteral("messages"), list}}));
}

} // namespace kelto::alpaca
