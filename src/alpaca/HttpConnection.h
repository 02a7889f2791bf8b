// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/ConnectionLimits.h"
#include "alpaca/HttpRequestReader.h"
#include "alpaca/HttpResponse.h"

#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class QSocketNotifier;

namespace kelto::alpaca {

// Takes the answer to one request, on the connection's thread.
using ReplyTo = std::function<void(const HttpReply &)>;

// What answers the requests of a connection: at once, or later through
// `reply` (called once, on the connection's thread).  The connection waits
// for the answer and reads no further request meanwhile.
class RequestHandler {
public:
    virtual void answer(const RequestMessage &request, const QHostAddress &peer, ReplyTo reply) = 0;

protected:
    ~RequestHandler() = default;
};

// One HTTP connection, on the socket itself rather than a QTcpSocket: a
// QTcpSocket closes the whole connection when the peer ends its sending
// side, and the request it sent last would go unanswered.  Here the end of
// the peer's input only means no further request; every whole request
// before it is answered, then the connection is closed.
//
// Requests are answered one after the other, in order; the next one is
// read once the answer before it has gone out.  Each state has its time
// limit (ConnectionLimits), and the listener may close an idle or stalled
// connection to make room for a new one.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    enum class Phase {
        Idle,      // waiting for a request
        Receiving, // a request has begun to arrive
        Serving,   // a request is being answered
        Sending,   // an answer is waiting for the peer to take it
        Closing,   // the last answer is out; the peer's rest is read and dropped
        Closed,
    };

    HttpConnection(int descriptor, const QHostAddress &peer, const ConnectionLimits &limits, RequestHandler &handler,
                   QObject *parent = nullptr);
    ~HttpConnection() override;

    Phase phase() const { return m_phase; }
    // When the present phase began (for Sending: the last progress).
    Clock::time_point phaseStart() const { return m_phaseStart; }
    const QHostAddress &peer() const { return m_peer; }
    // It has answered a request: waiting now, it is a kept-alive connection.
    bool answeredAny() const { return m_answered; }
    // Bytes have arrived that have not been read yet.
    bool hasUnreadInput() const;

    // Bytes the server read before this object took the socket, as if they
    // had arrived now.
    void takeReceived(const QByteArray &bytes);
    // The next answer is its last: the connection closes after it.
    void lastRequestOnly() { m_lastRequestOnly = true; }

    // Answers with this status and reason, and closes: a connection the
    // server will not serve.
    void refuse(int status, const QString &reason);
    // Closes at once without an answer.
    void drop();

signals:
    // Its phase changed, or, sending, it made progress (phaseStart() moved).
    void phaseChanged();
    // The connection is closed; its owner deletes it.
    void closed();

private:
    void onReadable();
    void onWritable();
    void onTimeout();
    void process();
    void serve(const RequestMessage &request);
    void answered(const HttpReply &reply, const Framing &framing);
    void send(const QByteArray &bytes);
    void flush();
    void closeAfterSending();
    void startClosing();
    void finish();
    void updatePhase();
    bool sending() const { return m_sent < m_out.size(); }

    int m_fd;
    QHostAddress m_peer;
    ConnectionLimits m_limits;
    RequestHandler &m_handler;
    RequestReader m_reader;
    QSocketNotifier *m_readNotifier;
    QSocketNotifier *m_writeNotifier;
    QTimer m_timer;
    QByteArray m_in;
    QByteArray m_out;
    qsizetype m_sent = 0;
    Phase m_phase = Phase::Idle;
    Clock::time_point m_phaseStart;
    bool m_serving = false;
    bool m_inServe = false;   // the handler is being called: its answer needs no restart of process()
    bool m_peerEnded = false; // the peer has ended its sending side
    bool m_broken = false;    // the socket failed: nothing can be sent
    bool m_closeAfterSending = false;
    bool m_closing = false;
    bool m_continueSent = false;
    bool m_answered = false;
    bool m_lastRequestOnly = false;
};

} // namespace kelto::alpaca
