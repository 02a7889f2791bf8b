// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/DiscoveryScope.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QUdpSocket;

namespace kelto::alpaca {

// Answers the discovery datagram "alpacadiscovery1" (and any longer one
// that starts with it: the rest is reserved) with {"AlpacaPort": N}, sent
// back to the asker, so clients find the HTTP port.  Over IPv4 it listens
// on every address, as a broadcast reaches only a socket bound so (the one
// to 127.255.255.255 too, which is how a client on this machine asks); over
// IPv6 it also joins the discovery group ff12::a1:9aca.  Who is answered
// is the DiscoveryScope of the HTTP server's address.
//
// The port is shared with the other Alpaca servers on this machine: a
// broadcast reaches every socket bound to it.
class DiscoveryResponder : public QObject {
    Q_OBJECT
public:
    explicit DiscoveryResponder(QObject *parent = nullptr);
    ~DiscoveryResponder() override;

    // Answers for the HTTP server at `api`, over the IP versions it can be
    // reached by.  False with errorString() set when no socket could be
    // bound.  Port 0 picks a free one.  What could not be set up beside a
    // bound socket (an IPv6 socket, a group not joined) is in warnings().
    bool start(const QHostAddress &api, quint16 port, quint16 alpacaPort);
    quint16 port() const;
    QString errorString() const { return m_error; }
    QStringList warnings() const { return m_warnings; }

private:
    QUdpSocket *bindShared(int family, quint16 port);
    void answerPending(QUdpSocket *socket);
    void stop();

    QUdpSocket *m_v4 = nullptr;
    QUdpSocket *m_v6 = nullptr;
    // Answers leave from the HTTP server's own address when it has one, so
    // the client that reads the answer's source finds the server there.
    QUdpSocket *m_answers = nullptr;
    std::optional<DiscoveryScope> m_scope;
    QByteArray m_answer;
    QString m_error;
    QStringList m_warnings;
};

} // namespace kelto::alpaca
