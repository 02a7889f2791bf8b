// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/DriverAccess.h"
#include "alpaca/HttpConnection.h"
#include "alpaca/HttpResponse.h"
#include "alpaca/PageApi.h"
#include "alpaca/ReplyBuilder.h"
#include "alpaca/RequestParsing.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace kelto::alpaca {

// Turns requests into answers: the device API through the member table,
// the management API, and the setup page through its own (PageApi).  It
// knows nothing of sockets.
// Reads are answered at once from the published state; calls that act on
// the driver are answered when the driver's thread has made them.
//
// HTTP 200 for every request it understood, device errors inside the JSON;
// 400 with a plain-text reason for anything malformed, which changes
// nothing; 413 for a body over MaxBodyBytes; 404 for a path outside the
// interface.
class Dispatcher {
public:
    using Identity = PageIdentity;

    Dispatcher(DriverAccess &driver, Identity identity);

    void handle(const HttpRequest &request, const ReplyTo &reply);

    void setListenUrl(const QString &url) { m_identity.listenUrl = url; }
    // Other computers may change the setup on the setup page too.
    void setRemoteSetupAllowed(bool allowed) { m_page.setRemoteSetupAllowed(allowed); }

private:
    void deviceCall(const HttpRequest &request, const ReplyTo &reply);
    void callMember(const Member &member, const Fields &fields, Qt::CaseSensitivity cs, const QHostAddress &peer,
                    const ReplyTo &reply);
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
