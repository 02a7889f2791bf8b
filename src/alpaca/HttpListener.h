// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/ConnectionLimits.h"
#include "alpaca/ConnectionRoster.h"
#include "alpaca/OverflowGate.h"

#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <QTimer>

class QSocketNotifier;

namespace kelto {
class LogThrottle;
}

namespace kelto::alpaca {

class HttpConnection;
class RequestHandler;

// The listening socket of the HTTP server and the connections it took,
// kept within ConnectionLimits: when every slot is taken, or a peer that is
// not on this machine holds its share, the kept-alive connection that has
// waited longest for its next request is closed to make room (failing that,
// the one silent, or slow to send its request or take its answer, for the
// longest).  When none may be closed (all being answered or within their
// grace), the newcomer goes to the overflow gate, which refuses it with
// 503 at once, unless it comes from this machine and asks for a Halt: that
// is served all the same, the kept-alive connection idle longest making
// room whatever its age, or, with none, beyond the limit as its
// connection's only request.
//
// What a newcomer costs does not grow with what is held: connections are
// counted and chosen through the roster, at most AcceptsPerRound are taken
// per round of events (the connections already held are served between
// rounds), and a refused one leaves nothing behind.
class HttpListener : public QObject {
    Q_OBJECT
public:
    static constexpr int AcceptsPerRound = 16;
    // Halts served beyond the limit at once; past that even a Halt waits
    // for a place (it is refused, and sent again).
    static constexpr int MaxHaltsBeyondLimit = 8;

    HttpListener(const ConnectionLimits &limits, RequestHandler &handler, LogThrottle &log, QObject *parent = nullptr);
    ~HttpListener() override;

    // Binds and listens; false with errorString() set.
    bool listen(const QHostAddress &address, quint16 port);
    QHostAddress serverAddress() const { return m_server.serverAddress(); }
    quint16 serverPort() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

    // Connections held open by clients (ones being let go not counted).
    int openConnections() const { return m_roster.held(); }

private:
    void acceptWaiting();
    void admit(int descriptor, const QHostAddress &peer);
    void admitHalt(int descriptor, const QHostAddress &peer, const QByteArray &received);
    HttpConnection *open(int descriptor, const QHostAddress &peer);
    // Out of descriptors: the one in reserve takes a waiting connection to
    // refuse it (or serve its Halt); false when there was none to take.
    bool refuseWithSpare(int listening);
    // Takes a descriptor into reserve again, if one is free.
    void keepSpare();
    void onPhaseChanged(HttpConnection *connection);

    ConnectionLimits m_limits;
    RequestHandler &m_handler;
    LogThrottle &m_log;
    // Binds and listens; the accepting is ours.
    QTcpServer m_server;
    QSocketNotifier *m_acceptNotifier = nullptr;
    ConnectionRoster m_roster;
    OverflowGate m_gate;
    QSet<HttpConnection *> m_beyondLimit;
    // A descriptor kept in reserve: when the process has no other, it makes
    // room to take one waiting connection (to refuse it, or serve its Halt).
    int m_spare = -1;
    // Taking connections rests a moment when descriptors have run out, so
    // a backlog that cannot be taken does not keep the thread spinning.
    QTimer m_rest;
};

} // namespace kelto::alpaca
