// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/CommandProtocol.h"

#include "core/TextFormat.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>

namespace kelto::protocol {

namespace {

// Turns driver values into the controller's command bytes and reply bytes back into values.
// Nothing is sent or remembered here; each function works from its arguments alone. Numbers go out
// through digits(), and the optional-returning parsers give nullopt for a reply they cannot read,
// so callers can tell that from a real value.
QByteArray digits(qint64 value, int minDigits) { return text::padDigits(value, minDigits).toLatin1(); }

// ":XX" + padded value + "#", the common shape of a set command.
QByteArray setCommand(const char *code, qint64 value, int minDigits)
{
    return QByteArray(code) + digits(value, minDigits) + '#';
}

QByteArray slotCommand(const char *code, int slot)
{
    // The caller must keep the slot in 0 to 4; Qt compiles this check out when its asserts are
    // disabled.
    Q_ASSERT_X(slot >= 0 && slot <= 4, "protocol", "stored-position slot out of range");
    return QByteArray(code) + digits(slot, 1);
}

// Latin-1 maps each byte to exactly one character, so no odd byte is merged or lost before
// parsing.
QString replyText(const QByteArray &reply) { return QString::fromLatin1(reply); }

} // namespace

QByteArray handshakeStart() { return QByteArrayLiteral("#"); }
QByteArray handshakeAck() { return QByteArray(1, '\x06'); }

QByteArray status() { return QByteArrayLiteral("S"); }

StepMode stepMode(bool fullTorque, bool halfStep)
{
    if (fullTorque)
        return StepMode::FullTorque;
    return halfStep ? StepMode::Half : StepMode::Normal;
}

QByteArray move(bool direction, StepMode mode, qint64 count)
{
    // The enum's number is the digit on the wire, so renumbering StepMode changes the command. A
    // count of -12 goes out as "012": the sign is dropped, since direction has a digit of its own.
    return QByteArrayLiteral(":F") + (direction ? '1' : '0') + char('0' + static_cast<int>(mode)) +
           digits(count < 0 ? -count : count, 3) + '#';
}

QByteArray readPosition() { return QByteArrayLiteral(":RP"); }

QByteArray setPosition(qint32 position)
{
    // The sign is always on the wire; padDigits supplies the "-" itself.
    return QByteArrayLiteral(":CP") + (position >= 0 ? "+" : "") + digits(position, 6) + '#';
}

QByteArray setStepTime(qint32 ms) { return setCommand(":CO", ms, 3); }
QByteArray setStepTimeOff(qint32 ms) { return setCommand(":CF", ms, 3); }
QByteArray setFastModeDelay(qint32 ms) { return setCommand(":CS", ms, 3); }
QByteArray setPhaseSelect(qint32 phase) { return setCommand(":CW", phase, 1); }

QByteArray setCoils(bool coilsOff) { return setCoilsUnterminated(coilsOff) + '#'; }
QByteArray setCoilsUnterminated(bool coilsOff)
{
    return coilsOff ? QByteArrayLiteral(":CC1") : QByteArrayLiteral(":CC0");
}

QByteArray storePosition(int slot) { return slotCommand(":CQ", slot); }
QByteArray readStoredPosition(int slot) { return slotCommand(":RQ", slot); }
QByteArray gotoStoredPosition(int slot) { return slotCommand(":G", slot); }

QByteArray readTemperature() { return QByteArrayLiteral(":RT"); }

QByteArray setCompDeltaT(qint32 tenths)
{
    // Zero takes the plus sign too: 0 gives ":TT+000#".
    return QByteArrayLiteral(":TT") + (tenths >= 0 ? "+" : "") + digits(tenths, 3) + '#';
}
QByteArray setCompSteps(qint32 steps) { return setCommand(":TS", steps, 3); }
QByteArray setCompBacklash(qint32 steps) { return setCommand(":TB", steps, 3); }
QByteArray setCompSeconds(qint32 seconds) { return setCommand(":TC", seconds, 2); }
QByteArray setCompMode(qint32 mode) { return QByteArrayLiteral(":TA") + digits(mode, 1); }
QByteArray primeCompManual() { return QByteArrayLiteral(":TA0#"); }

QByteArray readCompDeltaT() { return QByteArrayLiteral(":RA"); }
QByteArray readCompSteps() { return QByteArrayLiteral(":RB"); }
QByteArray readCompBacklash() { return QByteArrayLiteral(":RE"); }
QByteArray readCompSeconds() { return QByteArrayLiteral(":RH"); }
QByteArray readCompMode() { return QByteArrayLiteral(":RG"); }
QByteArray readCompTemperature() { return QByteArrayLiteral(":RI"); }

bool handshakeOk(const QByteArray &reply) { return reply == "S"; }

std::optional<bool> parseStatus(const QByteArray &statusReply)
{
    if (statusReply == "1")
        return true;
    if (statusReply == "0")
        return false;
    // An empty reply also ends here, so silence is not mistaken for a motor at rest.
    return std::nullopt;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::optional<qint32> parsePosition(const QByteArray &reply)
{
    // A short read is refused before its digits are looked at, so "+0012" cut off from a longer
    // reply does not pass as 12.
    if (reply.size() != replyLength::Position)
        return std::nullopt;
    qsizetype i = 0;
    while (i < reply.size() && reply[i] == ' ')
        ++i;
    if (i < reply.size() && (reply[i] == '+' || reply[i] == '-'))
        ++i;
    // Stricter than toInt32, which ignores trailing blanks and accepts a point or exponent: "
    // 1.5e3" would convert to 1500 but is refused here. The first test catches replies of blanks
    // only, where no digit is left to check.
    if (i == reply.size() || !std::all_of(reply.begin() + i, reply.end(), isDigit))
        return std::nullopt;
    return text::toInt32(replyText(reply));
}

bool isBadPositionData(const QByteArray &reply)
{
    // The length test matters: none_of is true for an empty reply, which would otherwise count as
    // bad position data.
    return reply.size() == replyLength::Position && std::none_of(reply.begin(), reply.end(), isDigit);
}

bool isNoSensor(const QByteArray &reply) { return reply == NoSensorReply; }

std::optional<double> parseTemperatureC(const QByteArray &reply)
{
    const auto tenths = text::toReal(replyText(reply));
    if (!tenths)
        return std::nullopt;
    // "-052" reads as -52 tenths and gives -5.2.
    return *tenths / 10.0;
}

std::optional<double> parseCompTemperature(const QByteArray &reply)
{
    // Unlike parseTemperatureC, this rounds to whole tenths first: "21.5" becomes 22 and gives
    // 2.2, where toReal would lead to 2.15.
    const auto tenths = text::toInt32(replyText(reply));
    if (!tenths)
        return std::nullopt;
    return *tenths / 10.0;
}

} // namespace kelto::protocol
