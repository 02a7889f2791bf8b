// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/DiscoveryScope.h"

namespace kelto::alpaca {

namespace {

// Decides from the HTTP server's bound address who gets a discovery answer and where it is sent
// from. answers(), answerSource() and askers() each settle the case of a server on every address
// first; the list of local addresses matters only when the server is on one address that is not
// loopback.
bool isWildcard(const QHostAddress &a)
{
    return a == QHostAddress(QHostAddress::Any) || a == QHostAddress(QHostAddress::AnyIPv4) ||
           a == QHostAddress(QHostAddress::AnyIPv6);
}

} // namespace

DiscoveryScope::DiscoveryScope(const QHostAddress &api, const QList<QNetworkAddressEntry> &local)
    : m_api(api), m_local(local)
{
}

bool DiscoveryScope::answers(const QHostAddress &sender) const
{
    if (isWildcard(m_api))
        return true;
    if (sender.isLoopback())
        return true;
    if (m_api.isLoopback())
        return false;
    for (const QNetworkAddressEntry &e : m_local) {
        // Another address of this machine: the asker is here too.
        if (e.ip().isEqual(sender, QHostAddress::TolerantConversion))
            return true;
        // The subnet counts only for the entry that is the API's own address: with a prefix of 24,
        // a sender sharing its first three bytes is answered.
        if (e.ip().isEqual(m_api, QHostAddress::TolerantConversion) && sender.isInSubnet(e.ip(), e.prefixLength()))
            return true;
    }
    return false;
}

QHostAddress DiscoveryScope::answerSource() const { return isWildcard(m_api) ? QHostAddress() : m_api; }

QString DiscoveryScope::askers() const
{
    if (isWildcard(m_api))
        return QStringLiteral("every asker");
    if (m_api.isLoopback())
        return QStringLiteral("askers on this machine");
    return QStringLiteral("askers on this machine and in the network of %1").arg(m_api.toString());
}

bool servesIPv4(const QHostAddress &api)
{
    // Any is Qt's dual-stack address and passes both tests; AnyIPv4 passes only this one.
    return api.protocol() == QAbstractSocket::IPv4Protocol || api == QHostAddress(QHostAddress::Any);
}

bool servesIPv6(const QHostAddress &api)
{
    return api.protocol() == QAbstractSocket::IPv6Protocol || api == QHostAddress(QHostAddress::Any);
}

} // namespace kelto::alpaca
