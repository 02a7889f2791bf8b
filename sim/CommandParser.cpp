// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandParser.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kelto::sim {

namespace {

// Longest argument any real command carries (":CP-1234567#" has eight
// characters); anything longer is noise, not a command.
constexpr qsizetype MaxArgument = 12;

// Complete with their second letter: codeByte() emits them without waiting for a "#". The three
// lists share no code, so the order in which codeByte() searches them does not matter.
constexpr std::array<std::string_view, 8> ReadCodes = {"RP", "RT", "RA", "RB", "RE", "RH", "RG", "RI"};
constexpr std::array<std::string_view, 9> ArgumentCodes = {"CP", "CO", "CF", "CS", "CW", "TT", "TS", "TB", "TC"};
constexpr std::array<std::string_view, 4> DigitCodes = {"RQ", "CQ", "CC", "TA"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N> &set, const QByteArray &code)
{
    const std::string_view text(code.constData(), std::size_t(code.size()));
    return std::find(set.begin(), set.end(), text) != set.end();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// State carries over between calls, so a command may arrive split anywhere: ":R" yields nothing,
// and a later "P" yields RP. The result holds just the commands these bytes completed.
std::vector<Command> CommandParser::feed(QByteArrayView bytes)
{
    std::vector<Command> out;
    for (char byte : bytes)
        step(byte, out);
    return out;
}

void CommandParser::reset()
{
    m_state = State::Idle;
    m_code.clear();
    m_argument.clear();
}

// A byte that does not fit the current state is handed back to step() after reset(). Idle never
// hands a byte on, so this goes one level deep and ends.
void CommandParser::step(char byte, std::vector<Command> &out)
{
    switch (m_state) {
    case State::Idle:
        if (byte == ':') {
            reset();
            m_state = State::Code;
        } else if (byte == 'S') {
            out.push_back({Command::Kind::Status, "S", {}});
        } else if (byte == '#') {
            m_state = State::Hash;
        }
        return;

    // A second "#" starts the wait afresh through Idle, so "##" followed by 0x06 still gives one
    // handshake.
    case State::Hash:
    case State::HashAfterDigit:
        if (byte == '\x06') {
            reset();
            out.push_back({Command::Kind::Handshake, "#", {}});
            return;
        }
        reset();
        step(byte, out);
        return;

    case State::Code: codeByte(byte, out); return;

    case State::Argument:
        if (byte == '#') {
            out.push_back({Command::Kind::Device, m_code, m_argument});
            reset();
        } else if (byte == ':') {
            reset();
            // Twelve characters are kept; a thirteenth that is neither "#" nor ":" drops the
            // command and itself. What follows is read from Idle, where an "S" counts as a status
            // query.
            m_state = State::Code;
        } else if (m_argument.size() >= MaxArgument) {
            reset();
        } else {
            m_argument.append(byte);
        }
        return;

    case State::Digit:
        if (isDigit(byte)) {
            out.push_back({Command::Kind::Device, m_code, QByteArray(1, byte)});
            // Must be worked out before reset() clears m_code. The command is already emitted, so
            // a "#" that never comes holds nothing up.
            const bool takesHash = m_code == "CC" || m_code == "TA";
            reset();
            if (takesHash)
                m_state = State::OptionalHash;
            return;
        }
        reset();
        step(byte, out);
        return;

    case State::OptionalHash:
        // ":CC1#" and ":CC1" are both sent; the "#" of the first must not be
        // read as the start of a handshake, but a handshake right after the
        // bare form (a reconnect) must still be seen.
        if (byte == '#') {
            m_state = State::HashAfterDigit;
            return;
        }
        reset();
        step(byte, out);
        return;
    }
}

void CommandParser::codeByte(char byte, std::vector<Command> &out)
{
    if (byte == ':') {
        reset();
        m_state = State::Code;
        return;
    }
    m_code.append(byte);
    if (m_code.size() == 1) {
        // F and G are whole codes of one letter: ":F#" gives F with an empty argument, ":G5" gives
        // G with "5" at once.
        if (m_code == "F") {
            m_state = State::Argument;
        } else if (m_code == "G") {
            m_state = State::Digit;
        } else if (m_code != "R" && m_code != "C" && m_code != "T") {
            reset();
            step(byte, out);
        }
        return;
    }
    if (contains(ReadCodes, m_code)) {
        out.push_back({Command::Kind::Device, m_code, {}});
        reset();
    } else if (contains(ArgumentCodes, m_code)) {
        m_state = State::Argument;
    } else if (contains(DigitCodes, m_code)) {
        m_state = State::Digit;
    } else {
        // Not a code: the byte may still be a status query or a handshake.
        reset();
        // For example, ":RS" drops the R and yields a status query.
        step(byte, out);
    }
}

} // namespace kelto::sim
