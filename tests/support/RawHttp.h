// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QTcpSocket>

namespace kelto::test {

struct HttpAnswer {
    int status = 0; // 0: no answer
    QByteArray head;
    QByteArray body;

    QJsonObject json() const;
    // The value of a header, "" when there is none.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

// Takes one answer off the front of `in`, if a whole one is there.
bool takeHttpAnswer(QByteArray &in, HttpAnswer &a);

// A plain HTTP/1.1 client on one connection, written byte for byte, waiting
// in the event loop so that the server, on this same thread, can answer.
class RawHttpConnection {
public:
    // `from`: the local address to connect from (null: any).
    explicit RawHttpConnection(quint16 port, const QHostAddress &server = QHostAddress(QHostAddress::LocalHost),
                               const QHostAddress &from = QHostAddress());

    // Sends raw bytes and waits for one answer (or the close), woken by the
    // socket's own signals.  Empty bytes wait for the next answer only.
    HttpAnswer raw(const QByteArray &bytes, int timeoutMs = 5000);
    // A request with "Host: 127.0.0.1" and the given extra header lines.
    HttpAnswer request(const QByteArray &verb, const QByteArray &target, const QByteArray &body = {},
                       const QByteArray &extraHeaders = {});
    HttpAnswer get(const QByteArray &target) { return request("GET", target); }
    HttpAnswer put(const QByteArray &target, const QByteArray &body) { return request("PUT", target, body); }

    // Sends without waiting.
    void write(const QByteArray &bytes);
    // Ends the sending side, as a client that has said all it will.
    void endSending();
    // Waits until the server has closed the connection; false on timeout.
    bool waitClosed(int timeoutMs = 10000);
    // Waits until the socket is connected; false on timeout.
    bool waitConnected(int timeoutMs = 10000);

    QTcpSocket &socket() { return m_socket; }
    // The head of an answer has come in that nobody has taken yet.
    bool answerWaiting() const { return m_in.contains("\r\n\r\n"); }
    bool closed() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }

private:
    QTcpSocket m_socket;
    QByteArray m_in;
};

// The request line and headers of a form PUT with "Host: 127.0.0.1".
QByteArray formPut(const QByteArray &target, const QByteArray &body, const QByteArray &extraHeaders = {});

// The request line and headers of a JSON PUT with "Host: 127.0.0.1", as a
// script would send it; a browser adds Origin and Sec-Fetch-Site
// (`extraHeaders`).
QByteArray jsonPut(const QByteArray &target, const QByteArray &json, const QByteArray &extraHeaders = {});

// An IPv4 address of this machine that is not loopback, or null.
QHostAddress nonLoopbackAddress();

} // namespace kelto::test
