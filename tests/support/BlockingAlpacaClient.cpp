// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/BlockingAlpacaClient.h"

#include "support/RawHttp.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>

namespace kelto::test {

// Sends one HTTP request at a time over a kept socket and blocks until the answer is whole or time
// is up. get() and put() add fresh IDs and hand the text to exchange(), which lets
// ensureConnected() reuse or reopen the socket, then gathers bytes in m_in until takeHttpAnswer()
// finds a full answer. After a failure the reply keeps status 0 and the next call connects anew.
BlockingAlpacaClient::BlockingAlpacaClient(quint16 port, quint32 clientId, int timeoutMs)
    : m_port(port), m_clientId(clientId), m_timeoutMs(timeoutMs)
{
}

QByteArray BlockingAlpacaClient::ids()
{
    // The counter is raised before use, so client 7 starts with
    // "ClientID=7&ClientTransactionID=1".
    return "ClientID=" + QByteArray::number(m_clientId) + "&ClientTransactionID=" + QByteArray::number(++m_transaction);
}

AlpacaReply BlockingAlpacaClient::get(const QByteArray &member)
{
    return exchange("GET /api/v1/focuser/0/" + member + '?' + ids() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

AlpacaReply BlockingAlpacaClient::put(const QByteArray &member, const QByteArray &form)
{
    return exchange(formPut("/api/v1/focuser/0/" + member, form.isEmpty() ? ids() : form + '&' + ids()));
}

bool BlockingAlpacaClient::ensureConnected()
{
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        return true;
    // Bytes left from the old connection would otherwise be read as the answer to the next
    // request.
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
    // Started after the connect, so a slow connect does not shorten the wait for the answer.
    const QDeadlineTimer deadline(m_timeoutMs);
    m_socket.write(request);
    if (!m_socket.waitForBytesWritten(m_timeoutMs)) {
        m_socket.abort();
        return reply;
    }
    for (;;) {
        HttpAnswer answer;
        if (takeHttpAnswer(m_in, answer)) {
            reply.ms = double(clock.nsecsElapsed()) / 1e6;
            reply.status = answer.status;
            reply.body = answer.json();
            // Leaving the connected state here makes the next ensureConnected() open a new socket.
            if (answer.header("Connection").compare("close", Qt::CaseInsensitive) == 0)
                m_socket.disconnectFromHost();
            return reply;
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
