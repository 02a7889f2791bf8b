#pragma once

#include "alpaca/HttpResponse.h"
#include "alpaca/ReplyBuilder.h"
#include "alpaca/RequestParsing.h"

#include <QByteArray>
#include <QString>

namespace kelto {
struct DriverState;
}

namespace kelto::alpaca {

class ClientRegistry;
struct Member;

// A request as it came off the wire, nothing decoded yet.
struct HttpRequest {
    Verb verb = Verb::Other;
    QString path;     // escapes not decoded: "/api/v1/focuser/0/position"
    QByteArray query; // escapes not decoded: "ClientID=1&ClientTransactionID=9"
    QByteArray body;
    // The peer is on this machine: it may be told where the settings live.
    bool peerOnThisMachine = false;
};

// Turns requests into answers: the device API through the member table,
// the management API and the setup page.  It knows nothing of sockets.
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

    Dispatcher(DriverState &state, ClientRegistry &clients, Identity identity);

    HttpReply handle(const HttpRequest &request);

    void setListenUrl(const QString &url) { m_identity.listenUrl = url; }

private:
    HttpReply deviceCall(const HttpRequest &request);
    HttpReply callMember(const Member &member, const Fields &fields, Qt::CaseSensitivity cs);
    HttpReply apiVersions(const Fields &query, const HttpRequest &request);
    HttpReply description(const Fields &query, const HttpRequest &request);
    HttpReply configuredDevices(const Fields &query, const HttpRequest &request);
    HttpReply setupPage(const Fields &query, const HttpRequest &request);
    HttpReply managementReply(const Fields &query, const QJsonValue &value);

    DriverState &m_state;
    ClientRegistry &m_clients;
    Identity m_identity;
    TransactionCounter m_transactions;
};

} // namespace kelto::alpaca
