// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>

namespace kelto::alpaca {

// Which askers a discovery answer may go to: only those that can reach the
// HTTP server at the address the answer comes from, as a client connects
// to where the answer came from.
//   API on 127.0.0.1 (loopback): senders on loopback only;
//   API on 0.0.0.0, :: (every address): every sender;
//   API on one address: senders on this machine and in that address's
//   own network, the answer sent from that address.
class DiscoveryScope {
public:
    // `local`: this machine's addresses with their networks.
    DiscoveryScope(const QHostAddress &api, const QList<QNetworkAddressEntry> &local);

    bool answers(const QHostAddress &sender) const;
    // Where the answer must come from; null: wherever the system sends it from.
    QHostAddress answerSource() const;
    // Whom it answers, for the log: "askers on this machine", ...
    QString askers() const;

private:
    QHostAddress m_api;
    QList<QNetworkAddressEntry> m_local;
};

// The API can be reached over IPv4 / over IPv6 at this bound address.
bool servesIPv4(const QHostAddress &api);
bool servesIPv6(const QHostAddress &api);

} // namespace kelto::alpaca
