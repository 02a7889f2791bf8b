// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/ClientCalls.h"
#include "alpaca/HttpConnection.h"
#include "alpaca/HttpResponse.h"
#include "alpaca/ReplyBuilder.h"
#include "alpaca/PageApi.h"
#include "alpaca/RequestParsing.h"
#include "alpaca/SetupMembers.h"
#include "core/StateSnapshot.h"
#include "core/TrafficLog.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <optional>

namespace kelto {
class MessageLog;
class NightHistory;
} // namespace kelto

namespace kelto::alpaca {

// How the dispatcher, on the network interface's thread, reaches the
// driver's thread.
class DriverAccess {
public:
    virtual ~DriverAccess() = default;
    // The state as last published, at once.
    virtual StateSnapshot state() = 0;
    // Lines for the traffic log, written on the driver's thread in the order
    // given, among the calls.
    virtual void log(traffic::Notes notes) = 0;
    // The member called on the driver's thread for the client; `done` gets
    // the outcome back on this thread.
    virtual void call(const Member &member, quint32 client, const Arguments &args,
                      std::function<void(const CallOutcome &)> done) = 0;
    // The setup page's setup, read or changed on the driver's thread; `done`
    // gets the answer back on this thread.
    virtual void setup(const SetupCall &call, std::function<void(const SetupAnswer &)> done) = 0;
    // What the driver keeps for the setup page, read on this thread; null
    // when it keeps none.
    virtual const NightHistory *history() = 0;
    virtual const MessageLog *operatorMessages() = 0;
};

// A request as it came off the wire, nothing decoded yet.
struct HttpRequest {
    Verb verb = Verb::Other;
    QString path;     // escapes not decoded: "/api/v1/focuser/0/position"
    QByteArray query; // escapes not decoded: "ClientID=1&ClientTransactionID=9"
    QByteArray body;
    QHostAddress peer;
    // The peer is on this machine: it may be told where the settings live.
    bool peerOnThisMachine = false;
    // The headers a change of the setup is judged by; none when not sent.
    std::optional<QByteArray> host;
    std::optional<QByteArray> origin;
    std::optional<QByteArray> fetchSite; // Sec-Fetch-Site
    QByteArray contentType;
};

// Turns requests into answers: the device API through the member table,
// the management API, and the setup page through its own (PageApi).  It knows nothing of sockets.
// Reads are answered at once from the published state; calls that act on
// the driver are answered when the driver's thread has made them.
//
// HTTP 200 for every request it understood, device errors inside the JSON;
// 400 with a plain-text reason for anything malformed, which changes
// nothing; 413 for a body over MaxBodyBytes; 404 for a path outside the
// interface.
class Dispatcher {
public:
    static constexpr qsizetype MaxBodyBytes = 64 * 1024;

    using Identity = PageIdentity;

    Dispatcher(DriverAccess &driver, Identity identity);

    void handle(const HttpRequest &request, const ReplyTo &reply);

    void setListenUrl(const QString &url) { m_identity.listenUrl = url; }
    // Other computers may change the setup on the setup page too.
    void setRemoteSetupAllowed(bool allowed) { m_page.setRemoteSetupAllowed(allowed); }

private:
    void deviceCall(const HttpRequest &request, const ReplyTo &reply);
    void callMember(const Member &member, const Fields &fields, Qt::CaseSensitivity cs, const ReplyTo &reply);
    // The client's own connected flag, as its last call left it.
    bool clientConnected(quint32 client, const StateSnapshot &state) const;
    HttpReply apiVersions(const Fields &query, const HttpRequest &request);
    HttpReply description(const Fields &query, const HttpRequest &request);
    HttpReply configuredDevices(const Fields &query, const HttpRequest &request);
    HttpReply managementReply(const Fields &query, const QJsonValue &value);

    DriverAccess &m_driver;
    Identity m_identity;
    PageApi m_page;
    TransactionCounter m_transactions;
    QHash<quint32, int> m_clientEpochs;
};

} // namespace kelto::alpaca
