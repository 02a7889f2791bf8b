// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QStringList>

namespace kelto::alpaca {

// Which Host headers a request may carry.  A web page in the operator's
// browser can point a name of its own at 127.0.0.1 ("DNS rebinding"), and
// its requests then reach this server as same-origin ones; they still name
// the page's host.  So a request is served only when it names this server
// as a client that meant to reach it would:
//   "127.0.0.1:11111", "192.168.1.20", "[::1]:11111"  an address
//   "localhost", "LocalHost:11111"                     this machine
//   "telescope-pc", "telescope-pc.example.org"         its own names
//   a name of the allow list                           the operator's choice
// A port, if any, is digits; one trailing dot on a name is ignored; names
// match in any letter case.
class HostCheck {
public:
    // `names`: this machine's names and the allow list.
    explicit HostCheck(const QStringList &names);

    bool allows(QByteArrayView host) const;

    // The host name and, when the resolver knows the domain, the full name.
    static QStringList thisMachinesNames();

private:
    QList<QByteArray> m_names; // lower case
};

} // namespace kelto::alpaca
