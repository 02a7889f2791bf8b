// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace kelto::sim {

// One complete command taken from the wire.
struct Command {
    enum class Kind {
        Handshake, // "#" followed by the byte 0x06
        Status,    // "S" outside a command
        Device,    // ":" + code [+ argument]
    };
    Kind kind = Kind::Device;
    QByteArray code;     // "RP", "F", "CQ", "TA", ... (without the colon)
    QByteArray argument; // the text up to "#", or the single digit; empty for reads
};

// Splits the controller's byte stream into commands.  Nothing on the wire
// ends a command except its own form: reads are complete after their code,
// most set commands after their "#", and the digit commands after their
// digit.  Bytes that fit no command are dropped, and a ":" always starts a
// new command, so one broken command never swallows the next one.
class CommandParser {
public:
    // Feeds received bytes; returns the commands they completed, in order.
    std::vector<Command> feed(QByteArrayView bytes);

private:
    enum class State {
        Idle,
        Hash,          // "#" seen outside a command: the handshake if 0x06 follows
        Code,          // ":" and part of a code seen
        Argument,      // collecting an argument up to "#"
        Digit,         // waiting for the one digit of ":CQ", ":G", ":RQ", ":CC", ":TA"
        OptionalHash,  // after ":CC"/":TA" and their digit: a "#" belongs to them
        HashAfterDigit // that "#" may also have been the start of a handshake
    };

    void step(char byte, std::vector<Command> &out);
    void codeByte(char byte, std::vector<Command> &out);
    void reset();

    State m_state = State::Idle;
    QByteArray m_code;
    QByteArray m_argument;
};

} // namespace kelto::sim
