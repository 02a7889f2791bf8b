// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/DriverAccess.h"
#include "alpaca/HttpConnection.h"
#include "alpaca/HttpRequest.h"
#include "alpaca/HttpResponse.h"
#include "alpaca/RequestParsing.h"

#include <QString>

#include <optional>

namespace kelto::alpaca {

// What the setup page is made from besides the driver: who the driver is to
// the network.
struct PageIdentity {
    QString uniqueId;
    QString settingsFile;
    QString listenUrl;
};

// The setup page and its own resources below /setup, on the network
// interface's thread: the page itself, the setup as it shows and changes it
// (settings), the traces, the state beyond the Alpaca members (status), the
// night's history (history, history.csv) and the operator's messages.
//
// A change (a PUT) is taken only from a peer that may change the setup,
// sent as JSON (so a browser asks before it sends one from another site,
// and no cross-origin permission is ever answered), from the page's own
// origin: an Origin must be this server as the request names it, a
// Sec-Fetch-Site must be "same-origin"; a request with neither (a script)
// only from this machine.  Anything else is 403 and changes nothing.
class PageApi {
public:
    PageApi(DriverAccess &driver, const PageIdentity &identity);

    // True when the path is one of the page's (answered, then, through `reply`).
    bool handle(const HttpRequest &request, const ReplyTo &reply);

    // Other computers may change the setup too.
    void setRemoteSetupAllowed(bool allowed) { m_remoteSetupAllowed = allowed; }

private:
    struct Route;

    bool mayChange(const HttpRequest &request) const;
    // Why a change may not be taken from this request; none when it may.
    std::optional<HttpReply> refuseChange(const HttpRequest &request) const;

    void page(const HttpRequest &request, const Fields &query, const ReplyTo &reply);
    void readSettings(const HttpRequest &request, const Fields &query, const ReplyTo &reply);
    void saveSettings(const HttpRequest &request, const Fields &query, const ReplyTo &reply);
    void setTrace(const HttpRequest &request, const Fields &query, const ReplyTo &reply);
    void status(const HttpRequest &request, const Fields &query, const ReplyTo &reply);
    void history(const HttpRequest &request, const Fields &query, const ReplyTo &reply);
    void historyCsv(const HttpRequest &request, const Fields &query, const ReplyTo &reply);
    void messages(const HttpRequest &request, const Fields &query, const ReplyTo &reply);

    DriverAccess &m_driver;
    const PageIdentity &m_identity;
    bool m_remoteSetupAllowed = false;
};

} // namespace kelto::alpaca
