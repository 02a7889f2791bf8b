// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/OverflowGate.h"

#include "alpaca/HttpResponse.h"
#include "alpaca/RequestParsing.h"
#include "core/LogThrottle.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace kelto::alpaca {

namespace {

enum class Verdict { Halt, Refuse, Wait };

// What becomes of a waiting connection, from what it has sent so far.
Verdict judge(const QByteArray &received, bool open, qsizetype maxHeadBytes)
{
    const std::optional<bool> halt = asksForHalt(received);
    if (halt)
        return *halt ? Verdict::Halt : Verdict::Refuse;
    // Its request line never comes whole.
    if (!open || received.size() >= maxHeadBytes)
        return Verdict::Refuse;
    return Verdict::Wait;
}

} // namespace

OverflowGate::OverflowGate(qsizetype maxHeadBytes, LogThrottle &log, HaltArrived halt, QObject *parent)
    : QObject(parent), m_maxHeadBytes(maxHeadBytes), m_log(log), m_halt(std::move(halt))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &OverflowGate::expire);
}

OverflowGate::~OverflowGate()
{
    for (Waiting &w : m_waiting) {
        w.notifier.reset();
        ::close(w.descriptor);
    }
}

bool OverflowGate::readFrom(int descriptor, QByteArray &into) const
{
    char buffer[4096];
    while (into.size() < m_maxHeadBytes) {
        const ssize_t n = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            into.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

void OverflowGate::answerBusy(int descriptor, const QString &reason)
{
    // What the peer has sent is taken off first: closing a socket with
    // input unread resets the connection, and the answer could be lost.
    char buffer[4096];
    for (int i = 0; i < 16; ++i) {
        const ssize_t n = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0 && !(n < 0 && errno == EINTR))
            break;
    }
    const QByteArray answer = formatResponse(plainTextReply(503, reason), {true, false, true});
    // A few hundred bytes on a fresh connection: the socket takes them.
    ::send(descriptor, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(descriptor);
}

void OverflowGate::refuse(int descriptor, const QHostAddress &peer, const QString &reason)
{
    m_log.warn(QStringLiteral("busy"),
               QStringLiteral("Alpaca interface refused a connection from %1: %2, none of them idle long enough to "
                              "be closed")
                   .arg(peer.toString(), reason.toLower()));
    answerBusy(descriptor, reason);
}

void OverflowGate::take(int descriptor, const QHostAddress &peer, bool mayHalt, const QString &reason)
{
    if (!mayHalt) {
        refuse(descriptor, peer, reason);
        return;
    }
    QByteArray received;
    const bool open = readFrom(descriptor, received);
    switch (judge(received, open, m_maxHeadBytes)) {
    case Verdict::Halt: m_halt(descriptor, peer, received); return;
    case Verdict::Refuse: refuse(descriptor, peer, reason); return;
    case Verdict::Wait: break;
    }
    if (int(m_waiting.size()) >= MaxWaiting) {
        Waiting &oldest = m_waiting.front();
        oldest.notifier.reset();
        refuse(oldest.descriptor, oldest.peer, oldest.reason);
        m_waiting.pop_front();
    }
    Waiting w;
    w.descriptor = descriptor;
    w.peer = peer;
    w.reason = reason;
    w.received = received;
    w.since = Clock::now();
    w.notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    const Entry entry = m_waiting.insert(m_waiting.end(), std::move(w));
    connect(entry->notifier.get(), &QSocketNotifier::activated, this, [this, entry] { onReadable(entry); });
    armTimer();
}

void OverflowGate::onReadable(Entry entry)
{
    const bool open = readFrom(entry->descriptor, entry->received);
    const Verdict verdict = judge(entry->received, open, m_maxHeadBytes);
    if (verdict == Verdict::Wait)
        return;
    Waiting w = std::move(*entry);
    m_waiting.erase(entry);
    // Nothing watches the socket any more before it is closed or handed on.
    w.notifier->setEnabled(false);
    w.notifier.release()->deleteLater();
    if (verdict == Verdict::Halt)
        m_halt(w.descriptor, w.peer, w.received);
    else
        refuse(w.descriptor, w.peer, w.reason);
    armTimer();
}

void OverflowGate::expire()
{
    const auto now = Clock::now();
    while (!m_waiting.empty() && now - m_waiting.front().since >= RequestLineWait) {
        Waiting &w = m_waiting.front();
        w.notifier.reset();
        refuse(w.descriptor, w.peer, w.reason);
        m_waiting.pop_front();
    }
    armTimer();
}

void OverflowGate::armTimer()
{
    if (m_waiting.empty()) {
        m_timer.stop();
        return;
    }
    const auto left = m_waiting.front().since + RequestLineWait - Clock::now();
    m_timer.start(std::max<qint64>(1, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}

} // namespace kelto::alpaca
