// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <chrono>

// What the network interfaces ask of a TCP socket beyond Qt's own calls.
namespace kelto::platform {

// Probes a connection that has been quiet for `idle`, every `interval`,
// and lets it go after `probes` unanswered: a peer that vanished (power
// lost, cable pulled) is found, and its place freed, within a few minutes.
//   enableKeepAlive(fd, 60 s, 10 s, 6) -> gone peers found within 2 minutes
void enableKeepAlive(int descriptor, std::chrono::seconds idle, std::chrono::seconds interval, int probes);

// Bytes written to the socket that the kernel has not sent yet (the peer's
// window is full: it does not read).
qint64 unsentBytes(int descriptor);

} // namespace kelto::platform
