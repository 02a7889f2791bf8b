// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/IndiServer.h"

#include "indi/Admission.h"
#include "indi/FocuserDevice.h"
#include "indi/FocuserProperties.h"
#include "indi/IndiLog.h"
#include "indi/Session.h"
#include "platform/PeerAddress.h"
#include "platform/TcpSocketOptions.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace kelto::indi {

namespace {

using Clock = std::chrono::steady_clock;

// How long a closed client may take to read its last message.
constexpr int LingerMs = 5000;

// A peer that has gone without a word is found within two minutes.
constexpr std::chrono::seconds KeepAliveIdle{60};
constexpr std::chrono::seconds KeepAliveInterval{10};
constexpr int KeepAliveProbes = 6;

// What a visitor may act on: an abort of the focuser's move.
bool isAbort(const XmlElement &request)
{
    return request.tag == u"newSwitchVector" && request.attribute(u"name") == names::Abort;
}

QString closeReason(RoomReason reason)
{
    switch (reason) {
    case RoomReason::SentNothing: return QStringLiteral("it sent nothing to act on, and a new client needed its place");
    case RoomReason::ReadsNothing:
        return QStringLiteral("it does not read what it is sent, and a new client needed its place");
    case RoomReason::Quiet: break;
    }
    return QStringLiteral("it has sent nothing for the longest while, and a new client needed its place");
}

QString peerOf(const QTcpSocket &socket)
{
    return QStringLiteral("%1 port %2").arg(socket.peerAddress().toString()).arg(socket.peerPort());
}

} // namespace

struct IndiServer::Connection : SessionOutput {
    Connection(IndiServer &server, QTcpSocket *s, const QHostAddress &address)
        : server(server), socket(s), peer(peerOf(*s)), address(address)
    {
    }

    void send(const QByteArray &bytes) override
    {
        if (gone || !socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (socket->bytesToWrite() + bytes.size() > MaxPendingOutput) {
            server.close(this, QStringLiteral("it does not read what it is sent"));
            return;
        }
        socket->write(bytes);
    }

    IndiServer &server;
    QPointer<QTcpSocket> socket;
    QString peer;
    QHostAddress address;
    Clock::time_point opened = Clock::now();
    std::shared_ptr<Session> session;
    bool visitor = false; // served without a place, for a moment
    QTimer visitEnd;
    bool inCall = false;  // its input is being taken now
    bool closing = false; // told why, its input is no longer read
    bool gone = false;    // to be dropped once no call uses it

    bool holdsPlace() const { return !visitor && !closing && !gone; }
    qint64 unreadOutput() const
    {
        return socket ? socket->bytesToWrite() + platform::unsentBytes(int(socket->socketDescriptor())) : 0;
    }
};

IndiServer::IndiServer(FocuserDevice &device, ClientObjects &objects, const IndiLimits &limits, QObject *parent)
    : QObject(parent), m_device(device), m_objects(objects), m_limits(limits), m_log(lcIndi, limits.logInterval)
{
    connect(&m_listener, &QTcpServer::newConnection, this, &IndiServer::accept);
}

IndiServer::~IndiServer()
{
    m_listener.close();
    for (const auto &c : m_connections) {
        if (c->socket) {
            c->socket->disconnect(this);
            // What has been sent leaves before the connection goes.
            c->socket->flush();
            c->socket->abort();
            delete c->socket;
        }
    }
}

quint16 IndiServer::start(const QHostAddress &address, quint16 port)
{
    if (!m_listener.listen(address, port)) {
        m_error = m_listener.errorString();
        return 0;
    }
    m_error.clear();
    return m_listener.serverPort();
}

int IndiServer::openConnections() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(),
                             [](const std::unique_ptr<Connection> &c) { return c->holdsPlace(); }));
}

void IndiServer::accept()
{
    while (QTcpSocket *socket = m_listener.nextPendingConnection()) {
        // Input beyond this waits in the kernel until the session has taken
        // what it has (or, for a refused client, for ever).
        socket->setReadBufferSize(ReadChunk);
        platform::enableKeepAlive(int(socket->socketDescriptor()), KeepAliveIdle, KeepAliveInterval, KeepAliveProbes);
        const QHostAddress address = platform::peerAddressOf(int(socket->socketDescriptor()));
        std::vector<Connection *> holders;
        std::vector<HeldPlace> held;
        for (const auto &c : m_connections) {
            if (c->holdsPlace()) {
                holders.push_back(c.get());
                held.push_back(
                    {c->address, c->opened, c->session->spoke(), c->session->lastHeard(), c->unreadOutput()});
            }
        }
        const Admission admission = admit(held, address, m_limits, Clock::now());
        // A client on this machine may be there to stop the motor: it is
        // served for a moment, as far as an abort.
        const bool visitor = !admission.admitted && platform::isOnThisMachine(address) && visitors() < MaxVisitors;
        if (!admission.admitted && !visitor) {
            refuse(socket, admission.perAddress);
            continue;
        }
        if (admission.evict) {
            Connection *victim = holders[*admission.evict];
            const QString why = closeReason(admission.reason);
            victim->send(m_device.message(QStringLiteral("Closing this connection: %1").arg(why)));
            close(victim, why);
        }
        auto c = std::make_unique<Connection>(*this, socket, address);
        c->session = std::make_shared<Session>(++m_sessions, m_device, m_objects, *c);
        c->session->setPeer(platform::isOnThisMachine(address),
                            platform::mayChangeSetup(address, m_remoteSetupAllowed));
        Connection *raw = c.get();
        if (visitor) {
            c->visitor = true;
            c->session->actOnlyOn(isAbort);
            c->visitEnd.setSingleShot(true);
            connect(&c->visitEnd, &QTimer::timeout, this, [this, raw] { endVisit(raw); });
            c->visitEnd.start(m_limits.visit);
        }
        // A request that waited on the driver has been dealt with: the input
        // behind it is read now.
        c->session->whenReady([this, raw] { serve(raw); });
        m_connections.push_back(std::move(c));
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { serve(raw); });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw] {
            raw->gone = true;
            scheduleReap();
        });
    }
}

int IndiServer::visitors() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(), [](const std::unique_ptr<Connection> &c) {
        return c->visitor && !c->closing && !c->gone;
    }));
}

QByteArray IndiServer::noPlace(bool perAddress) const
{
    const int limit = perAddress ? m_limits.maxPerRemotePeer : m_limits.maxConnections;
    return m_device.message(QStringLiteral("Too many INDI clients%1: at most %2 are served at a time")
                                .arg(perAddress ? QStringLiteral(" from this address") : QString())
                                .arg(limit));
}

void IndiServer::logRefusal(const QString &peer, bool perAddress)
{
    const int limit = perAddress ? m_limits.maxPerRemotePeer : m_limits.maxConnections;
    m_log.warn(perAddress ? QStringLiteral("busy address") : QStringLiteral("busy"),
               QStringLiteral("INDI client at %1 refused: %2 clients are connected%3")
                   .arg(peer)
                   .arg(limit)
                   .arg(perAddress ? QStringLiteral(" from its address") : QString()));
}

void IndiServer::refuse(QTcpSocket *socket, bool perAddress)
{
    logRefusal(peerOf(*socket), perAddress);
    socket->write(noPlace(perAddress));
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    QTimer::singleShot(LingerMs, socket, &QObject::deleteLater);
}

void IndiServer::endVisit(Connection *c)
{
    if (c->closing || c->gone)
        return;
    // An abort under way is answered first.
    if (c->session->busy()) {
        c->visitEnd.start(100);
        return;
    }
    turnAway(c);
}

void IndiServer::turnAway(Connection *c)
{
    logRefusal(c->peer, false);
    c->send(noPlace(false));
    close(c, QString());
}

void IndiServer::serve(Connection *c)
{
    // Bytes that come while the client's request waits on the driver stay
    // in the socket (and the kernel) until it has been dealt with, so its
    // elements stay in order.
    if (c->inCall || c->gone)
        return;
    c->inCall = true;
    while (!c->gone && c->socket && c->socket->bytesAvailable() > 0 && !c->session->busy()) {
        const QByteArray bytes = c->socket->read(ReadChunk);
        if (c->closing)
            continue;
        if (c->session->receive(bytes))
            continue;
        if (c->session->turnedAway())
            turnAway(c);
        else
            close(c, QStringLiteral("malformed or oversized XML"));
    }
    c->inCall = false;
    if (c->gone)
        scheduleReap();
}

void IndiServer::close(Connection *c, const QString &why)
{
    if (c->closing || c->gone)
        return;
    c->closing = true;
    if (!why.isEmpty())
        m_log.info(why, QStringLiteral("INDI client at %1 closed: %2").arg(c->peer, why));
    QTcpSocket *socket = c->socket;
    if (!socket) {
        c->gone = true;
        scheduleReap();
        return;
    }
    // What has been written goes out first; a client that does not read it
    // is cut off after a while.
    socket->disconnectFromHost();
    QTimer::singleShot(LingerMs, socket, &QAbstractSocket::abort);
}

void IndiServer::scheduleReap()
{
    // Never at once: the connection may be in the middle of a broadcast or a
    // send to it.
    QMetaObject::invokeMethod(this, &IndiServer::reap, Qt::QueuedConnection);
}

void IndiServer::reap()
{
    // Taken out first: a release may let events run, and they may come
    // back here.
    std::vector<std::unique_ptr<Connection>> dropped;
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if ((*it)->gone && !(*it)->inCall) {
            dropped.push_back(std::move(*it));
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto &c : dropped) {
        if (c->socket) {
            c->socket->disconnect(this);
            c->socket->deleteLater();
        }
        c->session.reset();
    }
}

void IndiServer::broadcast(const QByteArray &bytes)
{
    for (const auto &c : m_connections)
        if (!c->gone && !c->closing && c->session->follows())
            c->send(bytes);
}

} // namespace kelto::indi
