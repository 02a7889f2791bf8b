#include "support/BlockingAlpacaClient.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>

namespace kelto::test {

BlockingAlpacaClient::BlockingAlpacaClient(quint16 port, quint32 clientId, int timeoutMs)
    : m_port(port), m_clientId(clientId), m_timeoutMs(timeoutMs)
{
}

QByteArray BlockingAlpacaClient::ids()
{
    return "ClientID=" + QByteArray::number(m_clientId) + "&ClientTransactionID=" + QByteArray::number(++m_transaction);
}

AlpacaReply BlockingAlpacaClient::get(const QByteArray &member)
{
    return exchange("GET /api/v1/focuser/0/" + member + '?' + ids() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

AlpacaReply BlockingAlpacaClient::put(const QByteArray &member, const QByteArray &form)
{
    const QByteArray body = form.isEmpty() ? ids() : form + '&' + ids();
    return exchange("PUT /api/v1/focuser/0/" + member +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                    "Content-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

bool BlockingAlpacaClient::ensureConnected()
{
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        return true;
    m_socket.abort();
    m_in.clear();
    m_socket.connectToHost(QHostAddress::LocalHost, m_port);
    return m_socket.waitForConnected(m_timeoutMs);
}

AlpacaReply BlockingAlpacaClient::exchange(const QByteArray &request)
{
    AlpacaReply reply;
    QElapsedTimer clock;
    clock.start();
    if (!ensureConnected())
        return reply;
    const QDeadlineTimer deadline(m_timeoutMs);
    m_socket.write(request);
    if (!m_socket.waitForBytesWritten(m_timeoutMs)) {
        m_socket.abort();
        return reply;
    }
    for (;;) {
        const qsizetype end = m_in.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = m_in.left(end).toLower();
            qsizetype length = 0;
            const qsizetype at = head.indexOf("\r\ncontent-length:");
            if (at >= 0) {
                const qsizetype valueAt = at + 17;
                length = head.mid(valueAt, head.indexOf('\r', valueAt) - valueAt).trimmed().toLongLong();
            }
            if (m_in.size() >= end + 4 + length) {
                reply.ms = double(clock.nsecsElapsed()) / 1e6;
                // "HTTP/1.1 200 OK"
                reply.status = head.mid(9, 3).toInt();
                reply.body = QJsonDocument::fromJson(m_in.mid(end + 4, length)).object();
                m_in.remove(0, end + 4 + length);
                if (head.contains("\r\nconnection: close"))
                    m_socket.disconnectFromHost();
                return reply;
            }
        }
        if (deadline.hasExpired() || !m_socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            // Whatever comes late belongs to no request: start afresh.
            m_socket.abort();
            m_in.clear();
            return reply;
        }
        m_in += m_socket.readAll();
    }
}

} // namespace kelto::test
