// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/DiscoveryResponder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelto::alpaca {

namespace {

// Answers UDP discovery datagrams with a small JSON object that carries the HTTP port. start()
// clears what an earlier start left, builds the answer and the scope, and then binds the listening
// sockets. These hand their datagrams to answerPending(), which filters by text and by sender and
// sends the prebuilt answer, through a separate socket when the scope names a source address. A
// failure leaves its reason in m_error, and what a start can do without goes to m_warnings.
const QByteArray Question = QByteArrayLiteral("alpacadiscovery1");
const QHostAddress Group = QHostAddress(QStringLiteral("ff12::a1:9aca"));
// Enough of a datagram to tell the question; the rest is not looked at.
constexpr qint64 ReadBytes = 64;

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QList<QNetworkAddressEntry> localEntries()
{
    QList<QNetworkAddressEntry> entries;
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces())
        entries << i.addressEntries();
    return entries;
}

} // namespace

DiscoveryResponder::DiscoveryResponder(QObject *parent) : QObject(parent) {}

DiscoveryResponder::~DiscoveryResponder() = default;

// Qt's ShareAddress sets SO_REUSEADDR only; sharing the port with a server
// that set SO_REUSEPORT needs SO_REUSEPORT too, so the socket is made here.
QUdpSocket *DiscoveryResponder::bindShared(int family, quint16 port)
{
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = systemError();
        return nullptr;
    }
    const int one = 1;
    // Both options must be set before bind() to count for it. The chain stops at the first
    // failure, so errno is still that call's when it is read below.
    bool ok = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
              ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) == 0;
    if (ok && family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        ok = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    } else if (ok) {
        // IPv6 only: IPv4 askers are the other socket's.
        ok = ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) == 0;
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_any;
        ok = ok && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    if (!ok) {
        // Read before close(), which may overwrite errno.
        m_error = systemError();
        ::close(fd);
        return nullptr;
    }
    auto *socket = new QUdpSocket(this);
    // On success the QUdpSocket owns the descriptor and closes it when it is deleted.
    if (!socket->setSocketDescriptor(fd, QAbstractSocket::BoundState)) {
        m_error = socket->errorString();
        delete socket;
        ::close(fd);
        return nullptr;
    }
    connect(socket, &QUdpSocket::readyRead, this, [this, socket] { answerPending(socket); });
    return socket;
}

bool DiscoveryResponder::start(const QHostAddress &api, quint16 port, quint16 alpacaPort)
{
    stop();
    m_answer = QJsonDocument(QJsonObject{{QStringLiteral("AlpacaPort"), alpacaPort}}).toJson(QJsonDocument::Compact);
    // The local addresses are read once here, so a change of address or network counts only from
    // the next start().
    m_scope.emplace(api, localEntries());

    if (servesIPv4(api)) {
        m_v4 = bindShared(AF_INET, port);
        if (!m_v4)
            return false;
        // With port 0 the system has just picked a number, and the IPv6 socket must ask for the
        // same one: if IPv4 got 40000, IPv6 is bound to 40000 too.
        port = m_v4->localPort();
    }
    if (servesIPv6(api)) {
        m_v6 = bindShared(AF_INET6, port);
        // Without IPv6 the start still succeeds if IPv4 is bound; when the API is on an IPv6
        // address there is no IPv4 socket to fall back on, and it fails.
        if (!m_v6 && !m_v4)
            return false;
        if (!m_v6) {
            m_warnings << QStringLiteral("Alpaca discovery has no IPv6 socket: %1").arg(m_error);
        } else {
            for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
                const auto flags = i.flags();
                if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::CanMulticast))
                    continue;
                // Membership is per interface, so each one is joined by itself, and a failed join
                // does not stop the others.
                if (!m_v6->joinMulticastGroup(Group, i))
                    m_warnings << QStringLiteral("Alpaca discovery could not join %1 on %2: %3")
                                      .arg(Group.toString(), i.name(), m_v6->errorString());
            }
        }
    }
    if (const QHostAddress source = m_scope->answerSource(); !source.isNull()) {
        m_answers = new QUdpSocket(this);
        if (!m_answers->bind(source, 0)) {
            m_error = m_answers->errorString();
            // stop() leaves m_error alone, so the reason just stored is still there for the
            // caller.
            stop();
            return false;
        }
    }
    // A failed IPv6 bind may have left its text here; it is a warning by now, not an error.
    m_error.clear();
    return true;
}

void DiscoveryResponder::stop()
{
    // Deleting null does nothing, so this also serves before the first start and after one that
    // failed halfway.
    delete m_v4;
    delete m_v6;
    delete m_answers;
    m_v4 = nullptr;
    m_v6 = nullptr;
    m_answers = nullptr;
    m_warnings.clear();
}

quint16 DiscoveryResponder::port() const
{
    if (m_v4)
        return m_v4->localPort();
    return m_v6 ? m_v6->localPort() : 0;
}

void DiscoveryResponder::answerPending(QUdpSocket *socket)
{
    // Drains the queue, as QUdpSocket may not signal again while a datagram is left unread.
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram(ReadBytes);
        if (!datagram.data().startsWith(Question) || datagram.senderPort() <= 0)
            continue;
        if (!m_scope->answers(datagram.senderAddress()))
            continue;
        (m_answers ? m_answers : socket)
            ->writeDatagram(m_answer, datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

} // namespace kelto::alpaca
