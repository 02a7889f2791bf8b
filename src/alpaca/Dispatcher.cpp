// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/Dispatcher.h"

#include "alpaca/MemberTable.h"
#include "alpaca/SetupPage.h"
#include "ascom/FocuserReads.h"
#include "core/DriverError.h"
#include "core/Trace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <array>
#include <exception>

namespace kelto::alpaca {

namespace {

// Routes each HTTP request to the device API, the setup page or a management handler, and answers
// through the ReplyTo callback. A device call goes from handle() to deviceCall(), which settles
// path, member and form decoding, and on to callMember(), which checks the parameters and then
// reads a state snapshot or hands the call to the driver. The link epoch that a driver call leaves
// in m_clientEpochs decides whether the same client's later reads count as connected. Device and
// management answers draw their numbers from one counter.
const QByteArray JsonType = QByteArrayLiteral("application/json");

HttpReply badRequest(const QString &reason) { return plainTextReply(400, reason); }

// One parameter of a request; a problem is the reason for a 400.
struct Parameter {
    QString value;
    QString problem;
};

// A duplicate is a problem even for an optional parameter, as there is no telling which value was
// meant. A missing optional one gives an empty value and no problem.
Parameter parameter(const Fields &fields, QStringView name, Qt::CaseSensitivity cs, bool required)
{
    const Lookup l = findField(fields, name, cs);
    switch (l.kind) {
    case Lookup::Kind::Duplicate: return {QString(), QStringLiteral("Parameter %1 is given more than once").arg(name)};
    case Lookup::Kind::Missing:
        return {QString(), required ? QStringLiteral("Missing parameter %1").arg(name) : QString()};
    case Lookup::Kind::Found: break;
    }
    return {l.value, QString()};
}

// The member's arguments, or the reason for a 400.
QString readArguments(const Member &m, const Fields &fields, Qt::CaseSensitivity cs, Arguments &args)
{
    if (m.argument == ArgumentKind::None)
        return QString();
    if (m.argument == ArgumentKind::Action) {
        const Parameter action = parameter(fields, u"Action", cs, true);
        const Parameter parameters = parameter(fields, u"Parameters", cs, false);
        args.action = action.value;
        args.parameters = parameters.value;
        // Both are looked up first; if both are wrong, the reason given is the one for Action.
        return action.problem.isEmpty() ? parameters.problem : action.problem;
    }
    const Parameter p = parameter(fields, m.parameter, cs, true);
    if (!p.problem.isEmpty())
        return p.problem;
    if (m.argument == ArgumentKind::Bool) {
        const auto flag = parseBool(p.value);
        if (!flag)
            return QStringLiteral("Parameter %1 must be true or false: %2").arg(m.parameter, p.value);
        args.flag = *flag;
    } else {
        // Every kind not handled above is read as an integer, so a new ArgumentKind needs its own
        // branch before this one.
        const auto number = parseInt32(p.value);
        if (!number)
            return QStringLiteral("Parameter %1 must be a 32-bit integer: %2").arg(m.parameter, p.value);
        args.number = *number;
    }
    return QString();
}

// The client trace's account of a call and its answer.
void traceCall(quint32 client, const Member &member, const Fields &fields, const Outcome &o)
{
    // Leaves before any text is built, so calls cost next to nothing while the trace is off.
    if (!trace::isOn(trace::Trace::Clients))
        return;
    QStringList given;
    for (const Field &f : fields)
        given << f.name + QLatin1Char('=') + f.value;
    const QString call = (member.verb == Verb::Put ? QStringLiteral("PUT ") : QStringLiteral("GET ")) +
                         member.name.toString() + (given.isEmpty() ? QString() : u' ' + given.join(u'&'));
    // An error wins over a value, and its number is shown in hex: 1024 becomes 0x400. A value is
    // wrapped in an array because QJsonDocument takes only an array or object at the top; the
    // brackets are then cut off, so [12] is traced as 12.
    const QString outcome =
        o.errorNumber != 0 ? QStringLiteral("error 0x%1 %2").arg(o.errorNumber, 0, 16).arg(o.errorMessage)
        : o.value.isUndefined()
            ? QStringLiteral("done")
            : QString::fromUtf8(QJsonDocument(QJsonArray{o.value}).toJson(QJsonDocument::Compact)).chopped(1).mid(1);
    trace::clientCall(QStringLiteral("Alpaca client %1").arg(client), call, outcome);
}

// A path, matched whole, and its handler, which is called only for a GET whose query could be
// decoded.
struct ManagementRoute {
    QStringView path;
    HttpReply (Dispatcher::*handler)(const Fields &, const HttpRequest &);
};

} // namespace

// m_page is given the member, not the parameter, which has been moved from by then. This relies on
// m_identity being declared before m_page.
Dispatcher::Dispatcher(DriverAccess &driver, Identity identity)
    : m_driver(driver), m_identity(std::move(identity)), m_page(driver, m_identity)
{
}

void Dispatcher::handle(const HttpRequest &request, const ReplyTo &reply)
{
    if (request.path.startsWith(u"/api/")) {
        deviceCall(request, reply);
        return;
    }
    // True means the page has taken the request, its answer included, so nothing more may be
    // replied here.
    if (m_page.handle(request, reply))
        return;

    static const std::array<ManagementRoute, 3> Routes{{
        {u"/management/apiversions", &Dispatcher::apiVersions},
        {u"/management/v1/description", &Dispatcher::description},
        {u"/management/v1/configureddevices", &Dispatcher::configuredDevices},
    }};
    for (const ManagementRoute &route : Routes) {
        if (request.path != route.path)
            continue;
        if (request.verb != Verb::Get) {
            reply(badRequest(QStringLiteral("%1 answers GET only").arg(route.path)));
            return;
        }
        const auto query = decodeForm(request.query);
        if (!query) {
            reply(badRequest(QStringLiteral("Malformed escape in the query")));
            return;
        }
        reply((this->*route.handler)(*query, request));
        return;
    }
    reply(plainTextReply(404, QStringLiteral("Not found: ") + request.path));
}

void Dispatcher::deviceCall(const HttpRequest &request, const ReplyTo &reply)
{
    const DevicePath path = parseDevicePath(request.path);
    if (!path.error.isEmpty()) {
        reply(badRequest(path.error));
        return;
    }
    const Member *member = findMember(path.member, request.verb);
    if (!member) {
        // findMember() looks for name and verb together, so null has two causes; isMember() tells
        // an unknown name from a known one called with the wrong verb.
        if (!isMember(path.member))
            reply(badRequest(QStringLiteral("Unknown member: ") + path.member));
        else
            reply(badRequest(QStringLiteral("Member %1 does not accept this method").arg(path.member)));
        return;
    }
    // Reads take their parameters from the query in any letter case, changes
    // from the form body spelled as the standard spells them.
    const bool isPut = request.verb == Verb::Put;
    // Checked before decoding, so an oversized body is never parsed. One of exactly MaxBodyBytes
    // still passes.
    if (isPut && request.body.size() > MaxBodyBytes) {
        reply(plainTextReply(413, QStringLiteral("Request body larger than %1 bytes").arg(MaxBodyBytes)));
        return;
    }
    const auto fields = decodeForm(isPut ? request.body : request.query);
    if (!fields) {
        reply(badRequest(isPut ? QStringLiteral("Malformed form body")
                               : QStringLiteral("Malformed escape in the query")));
        return;
    }
    callMember(*member, *fields, isPut ? Qt::CaseSensitive : Qt::CaseInsensitive, request.peer, reply);
}

bool Dispatcher::clientConnected(quint32 client, const StateSnapshot &state) const
{
    // An unknown client gets epoch 0, which stands for not connected. A stored epoch is still
    // checked against the state, so an entry alone does not make a client connected.
    const int epoch = m_clientEpochs.value(client, 0);
    return epoch != 0 && state.clientConnected(epoch);
}

void Dispatcher::callMember(const Member &member, const Fields &fields, Qt::CaseSensitivity cs,
                            const QHostAddress &peer, const ReplyTo &reply)
{
    // Everything is checked before an object is made or called, so a
    // malformed request changes nothing.
    const Parameter clientId = parameter(fields, u"ClientID", cs, false);
    const Parameter clientTx = parameter(fields, u"ClientTransactionID", cs, false);
    Arguments args;
    args.peer = peer;
    // The first problem found is the one reported: ClientID, then ClientTransactionID, then the
    // member's own arguments.
    QString problem = clientId.problem.isEmpty() ? clientTx.problem : clientId.problem;
    if (problem.isEmpty())
        problem = readArguments(member, fields, cs, args);
    if (!problem.isEmpty()) {
        reply(badRequest(problem));
        return;
    }

    // parameter() has dropped the Lookup, so the text is wrapped again as Found; a missing ID goes
    // in as an empty string.
    const quint32 client = transactionIdValue({Lookup::Kind::Found, clientId.value});
    // The server's number is drawn only after the checks, so a request refused with 400 uses none
    // up.
    const TransactionIds ids{transactionIdValue({Lookup::Kind::Found, clientTx.value}), m_transactions.next()};
    // For a driver call this runs after callMember() has returned, so reply and fields are copied.
    // member is held by reference and must outlive the call.
    const auto answer = [reply, ids, client, &member, fields](const Outcome &o) {
        traceCall(client, member, fields, o);
        reply({200, JsonType, jsonReply(ids, o.value, o.errorNumber, o.errorMessage), {}});
    };

    if (member.read) {
        // One snapshot serves both the connected check and the read, so the two cannot disagree
        // about the moment.
        const StateSnapshot state = m_driver.state();
        FocuserReads reads(state, clientConnected(client, state));
        ReadCall call{reads, state};
        Outcome outcome;
        try {
            outcome = member.read(call);
        } catch (const DriverError &e) {
            // A DriverError becomes an error number inside the JSON; the HTTP status stays 200.
            outcome = failure(e);
        }
        // Outside the try block, so notes taken before a read failed are logged too.
        if (!reads.notes().empty())
            m_driver.log(reads.notes());
        answer(outcome);
        return;
    }
    // The callback comes back on this thread, so m_clientEpochs needs no lock. It holds this, so
    // the dispatcher must still exist when it runs.
    m_driver.call(member, client, args, [this, client, answer](const CallOutcome &done) {
        // Updated before the answer goes out, so a read the client sends on receiving it already
        // sees the new connection state. Removing the entry for 0 keeps the table to clients with
        // an epoch.
        if (done.clientEpoch != 0)
            m_clientEpochs.insert(client, done.clientEpoch);
        else
            m_clientEpochs.remove(client);
        answer(done.outcome);
    });
}

HttpReply Dispatcher::managementReply(const Fields &query, const QJsonValue &value)
{
    // Checked here once for all management handlers; ClientID is not looked at.
    const Parameter clientTx = parameter(query, u"ClientTransactionID", Qt::CaseInsensitive, false);
    if (!clientTx.problem.isEmpty())
        return badRequest(clientTx.problem);
    const TransactionIds ids{transactionIdValue({Lookup::Kind::Found, clientTx.value}), m_transactions.next()};
    return {200, JsonType, jsonReply(ids, value), {}};
}

HttpReply Dispatcher::apiVersions(const Fields &query, const HttpRequest &)
{
    return managementReply(query, QJsonArray{1});
}

HttpReply Dispatcher::description(const Fields &query, const HttpRequest &)
{
    return managementReply(query, QJsonObject{
                                      {QStringLiteral("ServerName"), QStringLiteral("kelto-focuser")},
                                      {QStringLiteral("Manufacturer"), Manufacturer},
                                      {QStringLiteral("ManufacturerVersion"), programVersion()},
                                      {QStringLiteral("Location"), QSysInfo::machineHostName()},
                                  });
}

HttpReply Dispatcher::configuredDevices(const Fields &query, const HttpRequest &)
{
    const QJsonObject device{
        {QStringLiteral("DeviceName"), FocuserReads::Name()},
        {QStringLiteral("DeviceType"), QStringLiteral("Focuser")},
        {QStringLiteral("DeviceNumber"), 0},
        {QStringLiteral("UniqueID"), m_identity.uniqueId},
    };
    return managementReply(query, QJsonArray{device});
}

} // namespace kelto::alpaca
