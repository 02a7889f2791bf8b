// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpSocket>

namespace kelto::test {

// A raw INDI connection on loopback, written byte for byte, for what no
// well-behaved client sends and for leaving at a chosen moment.  Its waits
// run the event loop, so the driver on this same thread goes on.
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

    // A new…Vector for the focuser turning one switch On / setting one number.
    void setSwitch(const QString &property, const QString &element);
    void setNumber(const QString &property, const QString &element, double value);
    // The states the property was sent in (defined or updated) from byte
    // `from` of what was received on, in order: "Idle", "Ok", "Busy", "Alert".
    QStringList statesOf(const QString &property, qsizetype from = 0);
    // Waits until the property is sent in `state` after byte `from`.
    bool waitForState(const QString &property, const QString &state, qsizetype from = 0);

private:
    QTcpSocket m_socket;
    QByteArray m_in;
};

// From now on the client reads nothing, and asks for the properties until
// about `bytes` of the answers wait for it at the server.
void makeDeaf(RawIndiClient &c, qint64 bytes);

} // namespace kelto::test
