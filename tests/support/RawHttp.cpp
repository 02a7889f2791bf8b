// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/RawHttp.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>

namespace kelto::test {

// Talks HTTP/1.1 over a bare TCP socket. The socket's readyRead handler gathers bytes in m_in,
// takeHttpAnswer() cuts one whole answer off its front, and raw() runs a local event loop until
// that succeeds, the connection closes or the time is up. Bytes past the first answer stay in m_in
// for the next raw() call, so answers to several requests sent together are taken one by one.
// formPut() and jsonPut() only build the bytes, to be sent with raw() or write().
QJsonObject HttpAnswer::json() const { return QJsonDocument::fromJson(body).object(); }

QByteArray HttpAnswer::header(const QByteArray &name) const
{
    // Splitting at the line feed leaves a carriage return on the line, which trimmed() removes.
    // The first header of that name wins.
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

bool HttpAnswer::hasHeader(const QByteArray &name) const
{
    // Tells a header with an empty value from a missing one, which header() cannot.
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool takeHttpAnswer(QByteArray &in, HttpAnswer &a)
{
    // For "HTTP/1.1 204 No Content" and a blank line, end is 23, the head has no further line,
    // status is 204 and 27 bytes are removed.
    const qsizetype end = in.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    a.head = in.left(end);
    const qsizetype lineEnd = a.head.indexOf('\r');
    const QList<QByteArray> status = (lineEnd < 0 ? a.head : a.head.left(lineEnd)).split(' ');
    a.status = status.size() > 1 ? status[1].toInt() : -1;
    // Without a Content-Length this is 0, and the answer ends with its head.
    const qsizetype length = a.header("Content-Length").toLongLong();
    if (in.size() < end + 4 + length)
        return false;
    a.body = in.mid(end + 4, length);
    in.remove(0, end + 4 + length);
    return true;
}

RawHttpConnection::RawHttpConnection(quint16 port, const QHostAddress &server, const QHostAddress &from)
{
    // The local address has to be bound before connecting; port 0 lets the system pick one.
    if (!from.isNull())
        m_socket.bind(from, 0);
    m_socket.connectToHost(server, port);
    QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_in += m_socket.readAll(); });
}

HttpAnswer RawHttpConnection::raw(const QByteArray &bytes, int timeoutMs)
{
    write(bytes);
    HttpAnswer a;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto check = [&] {
        if (takeHttpAnswer(m_in, a) || closed())
            loop.quit();
    };
    // Queued, so that check runs after the constructor's handler has moved the new bytes into
    // m_in.
    QObject::connect(&m_socket, &QTcpSocket::readyRead, &loop, check, Qt::QueuedConnection);
    QObject::connect(&m_socket, &QTcpSocket::disconnected, &loop, check, Qt::QueuedConnection);
    // An answer already in m_in, or a socket closed earlier, sends no further signal, so look once
    // as soon as the loop runs.
    QTimer::singleShot(0, &loop, check);
    timeout.start(timeoutMs);
    loop.exec();
    if (a.status == 0 && !closed())
        qWarning("no answer within %d ms", timeoutMs);
    return a;
}

HttpAnswer RawHttpConnection::request(const QByteArray &verb, const QByteArray &target, const QByteArray &body,
                                      const QByteArray &extraHeaders)
{
    // extraHeaders goes in as it is, so each of its lines must bring its own CRLF.
    QByteArray r = verb + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    if (verb == "PUT" || !body.isEmpty())
        r += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + QByteArray::number(body.size()) +
             "\r\n";
    return raw(r + "\r\n" + body);
}

void RawHttpConnection::write(const QByteArray &bytes)
{
    if (!bytes.isEmpty())
        m_socket.write(bytes);
}

void RawHttpConnection::endSending()
{
    // shutdown() goes past Qt's write buffer, so what is waiting there has to be handed to the
    // kernel first. The receiving side stays open.
    m_socket.flush();
    ::shutdown(int(m_socket.socketDescriptor()), SHUT_WR);
}

bool RawHttpConnection::waitClosed(int timeoutMs)
{
    return QTest::qWaitFor([this] { return closed(); }, timeoutMs);
}

bool RawHttpConnection::waitConnected(int timeoutMs)
{
    return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, timeoutMs);
}

QByteArray formPut(const QByteArray &target, const QByteArray &body, const QByteArray &extraHeaders)
{
    return "PUT " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

QByteArray jsonPut(const QByteArray &target, const QByteArray &json, const QByteArray &extraHeaders)
{
    return "PUT " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders +
           "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json;
}

QHostAddress nonLoopbackAddress()
{
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a;
    return {};
}

} // namespace kelto::test
