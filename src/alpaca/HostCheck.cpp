// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/HostCheck.h"

#include <QHostAddress>
#include <QHostInfo>

namespace kelto::alpaca {

namespace {

// Checks the host a request names, with or without a port. allows() accepts IP addresses written
// as numbers whatever they are, but a name only if it is in the list the constructor built;
// thisMachinesNames() supplies candidates for that list.
bool isPort(QByteArrayView text)
{
    // The length limit also keeps the sum below from overflowing: it can reach 99999 at most.
    if (text.isEmpty() || text.size() > 5)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= 65535;
}

// "a.b.c.d", each part 0 to 255: a name cannot look like this.
bool isDottedQuad(QByteArrayView text)
{
    const QList<QByteArray> parts = text.toByteArray().split('.');
    if (parts.size() != 4)
        return false;
    for (const QByteArray &p : parts) {
        if (p.isEmpty() || p.size() > 3)
            return false;
        for (char c : p)
            if (c < '0' || c > '9')
                return false;
        if (p.toInt() > 255)
            return false;
    }
    return true;
}

} // namespace

HostCheck::HostCheck(const QStringList &names)
{
    m_names << QByteArrayLiteral("localhost");
    // Stored in lower case because allows() lowers the name before it looks it up.
    for (const QString &n : names)
        if (!n.isEmpty())
            m_names << n.toLower().toUtf8();
}

bool HostCheck::allows(QByteArrayView host) const
{
    host = host.trimmed();
    if (host.startsWith('[')) {
        const qsizetype close = host.indexOf(']');
        if (close < 0)
            return false;
        // For "[::1]:80" close is 4, the address is the three characters between the brackets, and
        // rest is ":80".
        const QByteArrayView rest = host.sliced(close + 1);
        if (!rest.isEmpty() && !(rest.startsWith(':') && isPort(rest.sliced(1))))
            return false;
        QHostAddress address;
        return address.setAddress(QString::fromLatin1(host.sliced(1, close - 1))) &&
               address.protocol() == QAbstractSocket::IPv6Protocol;
    }
    QByteArrayView name = host;
    if (const qsizetype colon = host.indexOf(':'); colon >= 0) {
        // An IPv6 address without brackets fails here, since what follows its first colon holds
        // another colon. So does a colon with no port after it.
        if (!isPort(host.sliced(colon + 1)))
            return false;
        name = host.first(colon);
    }
    // A fully qualified name may end in a dot, so "localhost." counts as "localhost".
    if (name.endsWith('.'))
        name.chop(1);
    if (name.isEmpty())
        return false;
    if (isDottedQuad(name))
        return true;
    const QByteArray lower = name.toByteArray().toLower();
    return m_names.contains(lower);
}

QStringList HostCheck::thisMachinesNames()
{
    const QString host = QHostInfo::localHostName();
    QStringList names{host};
    // The domain comes from the resolver's configuration, not from a lookup.
    const QString domain = QHostInfo::localDomainName();
    // A host name with a dot is taken to carry its domain already.
    if (!domain.isEmpty() && !host.contains(u'.'))
        names << host + u'.' + domain;
    return names;
}

} // namespace kelto::alpaca
