// SPDX-License-Identifier: GPL-3.0-or-later
#include "WireFormat.h"

#include <algorithm>

namespace kelto::sim::wire {

namespace {

// Enough for any count the driver sends and far below qint64's range.
constexpr qsizetype MaxDigits = 10;

QByteArray padded(qint64 magnitude, int width) { return QByteArray::number(magnitude).rightJustified(width, '0'); }

} // namespace

QByteArray position(qint32 steps)
{
    const qint64 v = std::clamp<qint64>(steps, -PositionLimit, PositionLimit);
    return (v < 0 ? QByteArray("-") : QByteArray("+")) + padded(v < 0 ? -v : v, 6);
}

QByteArray temperature(int tenths)
{
    // Four characters either way: a minus sign costs one digit.
    if (tenths >= 0)
        return padded(std::min(tenths, 9999), 4);
    // Widened before negation, since the lowest int has no positive counterpart; -1200 gives
    // "-999".
    return "-" + padded(std::min(-qint64(tenths), qint64(999)), 3);
}

QByteArray signedTenths(int tenths)
{
    const qint64 v = std::clamp<qint64>(tenths, -999, 999);
    return (v < 0 ? QByteArray("-") : QByteArray("+")) + padded(v < 0 ? -v : v, 3);
}

QByteArray digits(int value, int width)
{
    // Width 3 makes this 1000, so 1000 and above come out as "999" and negative values as "000".
    qint64 largest = 1;
    for (int i = 0; i < width; ++i)
        largest *= 10;
    return padded(std::clamp<qint64>(value, 0, largest - 1), width);
}

std::optional<qint64> unsignedNumber(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > MaxDigits)
        return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<qint64> signedNumber(QByteArrayView text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (text.front() == '+' || text.front() == '-') {
        // What follows the sign must be digits alone, so "-" and "+-5" give no value.
        const auto magnitude = unsignedNumber(text.sliced(1));
        if (!magnitude)
            return std::nullopt;
        return text.front() == '-' ? -*magnitude : *magnitude;
    }
    return unsignedNumber(text);
}

} // namespace kelto::sim::wire
