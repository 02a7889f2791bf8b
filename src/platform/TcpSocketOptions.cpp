// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TcpSocketOptions.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace kelto::platform {

// Tunes keepalive and reads the send queue on a raw socket descriptor; neither function reports a
// failure, so a refused option passes silently.
void enableKeepAlive(int descriptor, std::chrono::seconds idle, std::chrono::seconds interval, int probes)
{
    // These options are passed as pointers to int, hence the named variables.
    const int on = 1;
    const int idleSeconds = int(idle.count());
    const int intervalSeconds = int(interval.count());
    ::setsockopt(descriptor, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

qint64 unsentBytes(int descriptor)
{
    int unsent = 0;
    // A failed query also gives 0, which looks the same as an empty queue.
    return ::ioctl(descriptor, SIOCOUTQ, &unsent) == 0 ? unsent : 0;
}

} // namespace kelto::platform
