// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TextFormat.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace kelto::text {

namespace {

// A finite double as the 15 significant decimal digits that it is shown and
// stored with: value = ±d.dddddddddddddd × 10^exponent.  Rounding the shown
// digits of this form, not the binary value, is what makes 2.675 round to
// "2.68" although the nearest double lies just below 2.675.
struct Decimal15 {
    bool negative = false;
    std::string digits; // exactly 15
    int exponent = 0;
};

Decimal15 toDecimal15(double value)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    const std::string s(buf, res.ptr);
    Decimal15 d;
    std::size_t i = 0;
    if (s[i] == '-') {
        d.negative = true;
        ++i;
    }
    const std::size_t e = s.find('e');
    for (; i < e; ++i)
        if (s[i] != '.')
            d.digits += s[i];
    d.exponent = std::stoi(s.substr(e + 1));
    return d;
}

// Adds one unit in the last place of a string of decimal digits.
void incrementDigits(std::string &digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

QString nonFinite(double value) { return QString::number(value); }

} // namespace

QString padDigits(qint64 value, int minDigits)
{
    // The magnitude in unsigned arithmetic, so that the most negative value
    // does not overflow on negation.
    const quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    QString s = QString::number(magnitude).rightJustified(minDigits, QLatin1Char('0'));
    if (value < 0)
        s.prepend(QLatin1Char('-'));
    return s;
}

QString formatReal(double value, int minIntDigits, int decimals, bool trailingPoint)
{
    if (!std::isfinite(value))
        return nonFinite(value);

    const Decimal15 d = toDecimal15(value);
    // `scaled` becomes the digits of |value| × 10^decimals, rounded to a
    // whole number.
    const int keep = d.exponent + 1 + decimals;
    const int available = int(d.digits.size());
    std::string scaled;
    bool roundUp = false;
    if (keep >= available) {
        scaled = d.digits + std::string(std::size_t(keep - available), '0');
    } else if (keep >= 0) {
        scaled = d.digits.substr(0, std::size_t(keep));
        roundUp = d.digits[std::size_t(keep)] >= '5';
    }
    if (scaled.empty())
        scaled = "0";
    if (roundUp)
        incrementDigits(scaled);

    const bool isZero = scaled.find_first_not_of('0') == std::string::npos;
    if (int(scaled.size()) < decimals)
        scaled.insert(0, std::size_t(decimals) - scaled.size(), '0');
    std::string intPart = scaled.substr(0, scaled.size() - std::size_t(decimals));
    const std::string fracPart = scaled.substr(scaled.size() - std::size_t(decimals));
    intPart.erase(0, std::min(intPart.find_first_not_of('0'), intPart.size()));
    if (int(intPart.size()) < minIntDigits)
        intPart.insert(0, std::size_t(minIntDigits) - intPart.size(), '0');

    std::string out;
    if (d.negative && !isZero)
        out += '-';
    out += intPart;
    if (decimals > 0 || trailingPoint)
        out += '.';
    out += fracPart;
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString fromInt(qint64 value) { return QString::number(value); }

QString fromReal(double value)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    if (value == 0.0)
        return QStringLiteral("0"); // also for -0.0
    // The "general" form with 15 digits: trailing zeros dropped, an exponent
    // only below 1e-4 or from 1e15 on; independent of the C locale, which
    // Qt sets from the environment.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return QString::fromLatin1(buf, qsizetype(res.ptr - buf));
}

QString fromBool(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

QString sentence(const QString &text)
{
    QString s = text.trimmed();
    while (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s + QLatin1Char('.');
}

double roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return value;
    const double below = std::floor(value);
    const double diff = value - below;
    if (diff < 0.5)
        return below;
    if (diff > 0.5)
        return below + 1.0;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

std::optional<double> toReal(const QString &text)
{
    const QString t = text.trimmed();
    std::string s;
    s.reserve(std::size_t(t.size()));
    for (QChar c : t) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
        s += char(c.unicode());
    }

    // Checked here rather than left to from_chars, which also takes "inf",
    // "nan" and hexadecimal forms.
    std::size_t i = 0;
    auto digitsAt = [&] {
        const std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t mantissaDigits = digitsAt();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissaDigits += digitsAt();
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (digitsAt() == 0)
            return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;

    const char *first = s.data();
    if (*first == '+')
        ++first; // from_chars takes no plus sign
    double value = 0.0;
    const auto res = std::from_chars(first, s.data() + s.size(), value, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace {

template <typename Int>
std::optional<Int> toInteger(const QString &text)
{
    const auto real = toReal(text);
    if (!real)
        return std::nullopt;
    const double rounded = roundHalfEven(*real);
    if (rounded < double(std::numeric_limits<Int>::min()) || rounded > double(std::numeric_limits<Int>::max()))
        return std::nullopt;
    return Int(rounded);
}

} // namespace

std::optional<qint32> toInt32(const QString &text) { return toInteger<qint32>(text); }

std::optional<qint16> toInt16(const QString &text) { return toInteger<qint16>(text); }

std::optional<bool> toBool(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    if (const auto real = toReal(t))
        return *real != 0.0;
    return std::nullopt;
}

} // namespace kelto::text
