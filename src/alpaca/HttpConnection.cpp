// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/HttpConnection.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelto::alpaca {

namespace {

constexpr qsizetype ReadChunk = 16 * 1024;
// A whole request and some more is read ahead; beyond that the kernel
// holds the input back until the requests before it are answered.
qsizetype readAhead(const ConnectionLimits &limits) { return limits.maxHeadBytes + limits.maxBodyBytes + ReadChunk; }
// Reads per notification: a peer that sends without pause must not keep the
// driver's thread from everything else.
constexpr int ReadsPerWakeup = 4;

} // namespace

HttpConnection::HttpConnection(int descriptor, const QHostAddress &peer, const ConnectionLimits &limits,
                               RequestHandler &handler, QObject *parent)
    : QObject(parent), m_fd(descriptor), m_peer(peer), m_limits(limits), m_handler(handler),
      m_reader({limits.maxHeadBytes, limits.maxBodyBytes}),
      m_readNotifier(new QSocketNotifier(descriptor, QSocketNotifier::Read, this)),
      m_writeNotifier(new QSocketNotifier(descriptor, QSocketNotifier::Write, this)), m_phaseStart(Clock::now())
{
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    // Every answer goes out in one write; waiting for more to fill a packet
    // would only delay the next of several pipelined answers.
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &HttpConnection::onReadable);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &HttpConnection::onWritable);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::onTimeout);
    m_timer.start(m_limits.idleTimeout);
}

HttpConnection::~HttpConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool HttpConnection::hasUnreadInput() const
{
    int pending = 0;
    return m_fd >= 0 && ::ioctl(m_fd, FIONREAD, &pending) == 0 && pending > 0;
}

void HttpConnection::takeReceived(const QByteArray &bytes)
{
    m_in += bytes;
    process();
}

void HttpConnection::refuse(int status, const QString &reason)
{
    send(formatResponse(plainTextReply(status, reason), {true, false, true}));
    closeAfterSending();
}

void HttpConnection::drop() { finish(); }

void HttpConnection::onReadable()
{
    char buffer[ReadChunk];
    for (int i = 0; i < ReadsPerWakeup; ++i) {
        if (!m_closing && m_in.size() >= readAhead(m_limits)) {
            m_readNotifier->setEnabled(false);
            break;
        }
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            if (!m_closing)
                m_in.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n == 0)
            m_peerEnded = true;
        else
            m_broken = true;
        m_readNotifier->setEnabled(false);
        break;
    }
    if (m_closing) {
        if (m_peerEnded || m_broken)
            finish();
        return;
    }
    // A request being answered keeps the socket open, whatever happens to
    // the peer: it is looked at again once the answer is ready.
    if (!m_serving)
        process();
}

void HttpConnection::onWritable()
{
    flush();
    if (m_phase != Phase::Closed && !m_closing && !m_serving)
        process();
}

void HttpConnection::onTimeout()
{
    switch (m_phase) {
    case Phase::Receiving:
        m_in.clear();
        refuse(408, QStringLiteral("Request not complete within %1 s").arg(m_limits.requestTimeout.count() / 1000.0));
        return;
    case Phase::Idle:
    case Phase::Sending:
    case Phase::Closing: finish(); return;
    case Phase::Serving:
    case Phase::Closed: return;
    }
}

void HttpConnection::process()
{
    while (m_phase != Phase::Closed && !m_serving && !m_closing && !m_closeAfterSending && !sending()) {
        if (m_broken) {
            finish();
            return;
        }
        if (m_in.isEmpty()) {
            if (m_peerEnded)
                finish();
            break;
        }
        RequestReader::Result r = m_reader.read(m_in);
        if (r.status == RequestReader::Status::NeedMore) {
            // The rest of a request cut off by the peer's end never comes.
            if (m_peerEnded) {
                finish();
                return;
            }
            if (r.continueWanted && !m_continueSent) {
                m_continueSent = true;
                send(ContinueResponse);
            }
            break;
        }
        if (r.status == RequestReader::Status::Failed) {
            m_in.clear();
            refuse(r.httpStatus, QString::fromUtf8(r.reason));
            break;
        }
        m_continueSent = false;
        m_in.remove(0, r.consumed);
        serve(r.request);
    }
    if (m_phase == Phase::Closed)
        return;
    if (!m_peerEnded && !m_broken && !m_closing)
        m_readNotifier->setEnabled(m_in.size() < readAhead(m_limits));
    updatePhase();
}

void HttpConnection::serve(const RequestMessage &request)
{
    m_serving = true;
    updatePhase();
    const bool keepAlive = request.keepAlive && !m_lastRequestOnly;
    const Framing framing{!keepAlive, keepAlive && request.minorVersion == 0, request.method != "HEAD"};
    const QPointer<HttpConnection> alive(this);
    m_inServe = true;
    try {
        m_handler.answer(request, m_peer, [alive, framing](const HttpReply &reply) {
            if (alive)
                alive->answered(reply, framing);
        });
    } catch (...) {
        // Everything the driver raises is answered inside the JSON; this is
        // the fault that cannot be reported otherwise.
        if (alive)
            answered(plainTextReply(500, QStringLiteral("Internal error")), framing);
    }
    if (alive)
        m_inServe = false;
}

void HttpConnection::answered(const HttpReply &reply, const Framing &framing)
{
    if (!m_serving || m_phase == Phase::Closed)
        return;
    m_serving = false;
    if (m_broken) {
        finish();
        return;
    }
    m_answered = true;
    send(formatResponse(reply, framing));
    if (framing.close)
        closeAfterSending();
    // An answer that came later: the requests behind it are read now.
    if (!m_inServe && m_phase != Phase::Closed)
        process();
}

void HttpConnection::send(const QByteArray &bytes)
{
    m_out += bytes;
    flush();
}

void HttpConnection::flush()
{
    bool progress = false;
    while (sending() && m_phase != Phase::Closed) {
        const ssize_t n = ::send(m_fd, m_out.constData() + m_sent, size_t(m_out.size() - m_sent), MSG_NOSIGNAL);
        if (n > 0) {
            m_sent += n;
            progress = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writeNotifier->setEnabled(true);
            if (progress && m_phase == Phase::Sending) {
                m_phaseStart = Clock::now();
                m_timer.start(m_limits.sendTimeout);
                emit phaseChanged();
            }
            return;
        }
        // The peer is gone; the answer has nobody to go to.
        m_broken = true;
        if (!m_serving)
            finish();
        return;
    }
    if (m_phase == Phase::Closed)
        return;
    m_out.clear();
    m_sent = 0;
    m_writeNotifier->setEnabled(false);
    if (m_closeAfterSending)
        startClosing();
}

void HttpConnection::closeAfterSending()
{
    m_closeAfterSending = true;
    if (!sending() && m_phase != Phase::Closed)
        startClosing();
}

// Closing with input unread would make the kernel reset the connection, and
// the peer might lose the answer: the sending side is ended and the input
// read and dropped until the peer closes, or the linger time is up.
void HttpConnection::startClosing()
{
    if (m_closing || m_phase == Phase::Closed)
        return;
    m_closing = true;
    m_in.clear();
    if (m_peerEnded || m_broken) {
        finish();
        return;
    }
    ::shutdown(m_fd, SHUT_WR);
    m_readNotifier->setEnabled(true);
    updatePhase();
}

void HttpConnection::finish()
{
    if (m_phase == Phase::Closed)
        return;
    m_phase = Phase::Closed;
    m_timer.stop();
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
    emit closed();
}

void HttpConnection::updatePhase()
{
    if (m_phase == Phase::Closed)
        return;
    Phase next = Phase::Idle;
    if (m_closing)
        next = Phase::Closing;
    else if (m_serving)
        next = Phase::Serving;
    else if (sending())
        next = Phase::Sending;
    else if (!m_in.isEmpty())
        next = Phase::Receiving;
    if (next == m_phase)
        return;
    m_phase = next;
    m_phaseStart = Clock::now();
    switch (next) {
    case Phase::Idle: m_timer.start(m_limits.idleTimeout); break;
    case Phase::Receiving: m_timer.start(m_limits.requestTimeout); break;
    case Phase::Sending: m_timer.start(m_limits.sendTimeout); break;
    case Phase::Closing: m_timer.start(m_limits.lingerTimeout); break;
    case Phase::Serving:
    case Phase::Closed: m_timer.stop(); break;
    }
    emit phaseChanged();
}

} // namespace kelto::alpaca
