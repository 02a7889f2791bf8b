// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <chrono>

namespace kelto::indi {

// Of every INDI client, on a socket or on the driver's standard input and
// output: past this much output it has not taken, it is one that does not
// read, and its input is taken in pieces of at most ReadChunk bytes.
inline constexpr qint64 MaxPendingOutput = 1024 * 1024;
inline constexpr qint64 ReadChunk = 16 * 1024;

// What clients may take of the INDI server, so that nobody who reaches the
// port can keep the others out.
struct IndiLimits {
    // Clients served at once.  When all places are taken, a new client
    // closes the connection that has sent no complete element and has been
    // open longest past roomGrace, failing that the one with the most of
    // what it is sent waiting unread (past pilingOutput), failing that the
    // one silent longest past quietBeforeRoom; only when there is none is the
    // newcomer told so and closed (a Halt from this machine is served
    // first: see IndiServer).
    int maxConnections = 16;
    // Connections one address that is not on this machine may hold; at the
    // limit, its own connections make room for its next the same way.
    int maxPerRemotePeer = 8;
    // How long a new connection may stay silent before it may be closed to
    // make room: a real client (KStars) sends getProperties at once.
    std::chrono::milliseconds roomGrace{3'000};
    // Unread output past this marks a client that does not read.
    qint64 pilingOutput = 64 * 1024;
    // A client that has sent nothing for this long may make room.  One
    // that only watches says nothing for hours; it keeps its place while
    // places are free, and meanwhile TCP keep-alive finds it if it has
    // gone.
    std::chrono::milliseconds quietBeforeRoom{120'000};
    // A newcomer from this machine with no place is served for this long
    // as a visitor, which may ask for the properties and abort a move
    // only; then it is told there is no place and closed.
    std::chrono::milliseconds visit{5'000};
    // Lines any peer can cause (refusals, closes) are logged at most once
    // per kind in this interval.
    std::chrono::milliseconds logInterval{10'000};
};

} // namespace kelto::indi
