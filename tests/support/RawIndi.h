// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QTcpSocket>

namespace kelto::test {

// A raw INDI connection on loopback, for what no well-behaved client
// sends, waiting in the event loop so that the server can answer.
class RawIndiClient {
public:
    explicit RawIndiClient(quint16 port);

    // Sends the bytes and a ping after them; what came back up to the ping's
    // answer, or up to the end of the connection.
    QByteArray exchange(const QByteArray &bytes);
    // Everything received so far.
    QByteArray received();
    bool closed() { return m_socket.state() == QAbstractSocket::UnconnectedState; }
    QTcpSocket &socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    QByteArray m_in;
};

// From now on the client reads nothing, and asks for the properties until
// about `bytes` of the answers wait for it at the server.
void makeDeaf(RawIndiClient &c, qint64 bytes);

} // namespace kelto::test
