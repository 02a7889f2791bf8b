// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <list>
#include <memory>

class QSocketNotifier;

namespace kelto {
class LogThrottle;
}

namespace kelto::alpaca {

// The connections the HTTP server has no room for.  Each is refused with a
// 503 and closed at once, having had what it sent read (so the close does
// not reset the answer away), with nothing kept of it: a storm of them
// costs the server the same whatever it holds.
//
// But a Halt must get through however full the server is: a connection
// from this machine has its request line read first, waiting for it a
// moment if it has not come yet, and one that asks for a Halt is handed
// back (its socket, with the bytes read) to be served all the same.  At
// most MaxWaiting such connections wait at once; past that the one waiting
// longest is refused.  Refusals are logged through a throttle: any peer
// can cause them.
class OverflowGate : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    // The socket is the callee's from then on.
    using HaltArrived = std::function<void(int descriptor, const QHostAddress &peer, const QByteArray &received)>;

    static constexpr int MaxWaiting = 64;
    static constexpr std::chrono::milliseconds RequestLineWait{1'000};

    OverflowGate(qsizetype maxHeadBytes, LogThrottle &log, HaltArrived halt, QObject *parent = nullptr);
    // The connections still waiting are closed.
    ~OverflowGate() override;

    // Takes a connection there is no room for: refused with 503 and
    // `reason`, unless `mayHalt` and its request asks for a Halt.
    void take(int descriptor, const QHostAddress &peer, bool mayHalt, const QString &reason);

    // Answers 503 with `reason` and closes the socket.
    static void answerBusy(int descriptor, const QString &reason);

    int waiting() const { return int(m_waiting.size()); }

private:
    struct Waiting {
        int descriptor = -1;
        QHostAddress peer;
        QString reason;
        QByteArray received;
        Clock::time_point since;
        std::unique_ptr<QSocketNotifier> notifier;
    };
    using Entry = std::list<Waiting>::iterator;

    // Reads what has come; false once the peer has ended or failed.
    bool readFrom(int descriptor, QByteArray &into) const;
    // answerBusy(), and the log told.
    void refuse(int descriptor, const QHostAddress &peer, const QString &reason);
    void onReadable(Entry entry);
    void expire();
    void armTimer();

    qsizetype m_maxHeadBytes;
    LogThrottle &m_log;
    HaltArrived m_halt;
    std::list<Waiting> m_waiting; // the order they came in
    QTimer m_timer;
};

} // namespace kelto::alpaca
