// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/RequestParsing.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <optional>

namespace kelto::alpaca {

// The largest request body a member or the setup page takes.
inline constexpr qsizetype MaxBodyBytes = 64 * 1024;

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

} // namespace kelto::alpaca
