// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QTcpSocket>

namespace kelto::test {

struct AlpacaReply {
    int status = 0;   // HTTP status; 0 when no whole answer came in time
    QJsonObject body; // empty for a plain-text answer
    double ms = 0;    // from the client's write to the answer's last byte

    int errorNumber() const { return body.value(QLatin1String("ErrorNumber")).toInt(-1); }
    // Understood and carried out: what every read and move here expects.
    bool ok() const { return status == 200 && errorNumber() == 0; }
    QJsonValue value() const { return body.value(QLatin1String("Value")); }
};

// A plain blocking client of the focuser's device API on one kept-alive
// connection, as a simple astronomy program would be.  It lives on the
// thread that made it and needs no event loop there.  A lost connection or
// an answer that does not come within the timeout gives status 0, and the
// next call starts a fresh connection.
class BlockingAlpacaClient {
public:
    BlockingAlpacaClient(quint16 port, quint32 clientId, int timeoutMs = 5000);

    AlpacaReply get(const QByteArray &member);
    // form: "Position=1200" and the like, without the client's IDs.
    AlpacaReply put(const QByteArray &member, const QByteArray &form = {});

private:
    AlpacaReply exchange(const QByteArray &request);
    bool ensureConnected();
    QByteArray ids();

    QTcpSocket m_socket;
    QByteArray m_in;
    quint16 m_port;
    quint32 m_clientId;
    quint32 m_transaction = 0;
    int m_timeoutMs;
};

} // namespace kelto::test
