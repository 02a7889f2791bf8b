// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/HttpConnection.h"
#include "alpaca/HttpResponse.h"
#include "alpaca/MemberTable.h"
#include "alpaca/ReplyBuilder.h"
#include "alpaca/RequestParsing.h"
#include "core/StateSnapshot.h"
#include "core/TrafficLog.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

namespace kelto::alpaca {

// What a member call left behind.
struct CallOutcome {
    Outcome outcome;
    // The link epoch the client is connected in after the call, 0 when it is
    // not connected: what its reads are answered by from now on.
    int clientEpoch = 0;
};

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
};

// A request as it came off the wire, nothing decoded yet.
struct HttpRequest {
    Verb verb = Verb::Other;
    QString path;     // escapes not decoded: "/api/v1/focuser/0/position"
    QByteArray query; // escapes not decoded: "ClientID=1&ClientTransactionID=9"
    QByteArray body;
    // The peer is on this machine: it may be told where the settings live.
    bool peerOnThisMachine = false;
    QHostAddress peer;
};

// Turns requests into answers: the device API through the member table,
// the management API and the setup page.  It knows nothing of sockets.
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

    struct Identity {
        QString uniqueId;
        QString settingsFile;
        QString listenUrl;
    };

    Dispatcher(DriverAccess &driver, Identity identity);

    void handle(const HttpRequest &request, const ReplyTo &reply);

    void setListenUrl(const QString &url) { m_identity.listenUrl = url; }

private:
    void deviceCall(const HttpRequest &request, const ReplyTo &reply);
    void callMember(const Member &member, const Fields &fields, Qt::CaseSensitivity cs, const QHostAddress &peer,
                    const ReplyTo &reply);
    // The client's own connected flag, as its last call left it.
    bool clientConnected(quint32 client, const StateSnapshot &state) const;
    HttpReply apiVersions(const Fields &query, const HttpRequest &request);
    HttpReply description(const Fields &query, const HttpRequest &request);
    HttpReply configuredDevices(const Fields &query, const HttpRequest &request);
    HttpReply setupPage(const Fields &query, const HttpRequest &request);
    HttpReply managementReply(const Fields &query, const QJsonValue &value);

    DriverAccess &m_driver;
    Identity m_identity;
    TransactionCounter m_transactions;
    QHash<quint32, int> m_clientEpochs;
};

} // namespace kelto::alpaca
