// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// The driver's text and number conventions, in one place.  Every part of the
// driver formats and converts through these; nobody writes their own.
namespace kelto::text {

// ---- number to text ------------------------------------------------------

// Whole number, at least minDigits digits, zero-padded; a negative value is
// "-" followed by the padded magnitude.  padDigits(7, 3) -> "007",
// padDigits(1234, 3) -> "1234", padDigits(-15, 3) -> "-015".  Patterns "0",
// "00", "000", "000000" are minDigits 1, 2, 3, 6.
QString padDigits(qint64 value, int minDigits);

// A real shown with at least minIntDigits integer digits and exactly
// `decimals` decimals, rounded halves away from zero (on the value's 15
// significant decimal digits, so 2.675 with two decimals is "2.68"); a
// trailing decimal point when `trailingPoint`.  The separator is always ".".
// A result that rounds to zero carries no "-".  Infinities and NaN come out
// as "inf", "-inf" and "nan".
//   "0"     formatReal(v, 1, 0)        4.7 -> "5", 2.5 -> "3", -2.5 -> "-3"
//   "0.0"   formatReal(v, 1, 1)        21.5 -> "21.5", -5.24 -> "-5.2"
//   "0.00"  formatReal(v, 1, 2)        5 -> "5.00"
//   "00.0"  formatReal(v, 2, 1)        1.5 -> "01.5"
//   "0000." formatReal(v, 4, 0, true)  29.3 -> "0029."
QString formatReal(double value, int minIntDigits, int decimals, bool trailingPoint = false);

// Pattern shorthands.
inline QString fmt0(double v) { return formatReal(v, 1, 0); }
inline QString fmt0_0(double v) { return formatReal(v, 1, 1); }
inline QString fmt0_00(double v) { return formatReal(v, 1, 2); }
inline QString fmt00_0(double v) { return formatReal(v, 2, 1); }
inline QString fmt0000dot(double v) { return formatReal(v, 4, 0, true); }

// The steps per second a step time gives, as the hand box shows them:
// stepsPerSecondText(50) -> "0029."
inline QString stepsPerSecondText(qint32 stepTimeMs) { return fmt0000dot(1465.0 / stepTimeMs); }

// Plain decimal of an integer: 42 -> "42", -7 -> "-7".
QString fromInt(qint64 value);

// A real as stored and logged: the shortest decimal text with up to 15
// significant digits, "." as separator whatever the locale.  An exponent
// only below 1e-4 and from 1e15 on (1e-7 -> "1e-07"), in a form toReal reads.
// 10 -> "10", 1.5 -> "1.5", -88.8 -> "-88.8", 0.1 + 0.2 -> "0.3", -0.0 -> "0".
QString fromReal(double value);

// "True" / "False".
QString fromBool(bool value);

// A message part as a sentence of its own, ending in exactly one full stop,
// whatever the part brought: "disk full" -> "disk full.", "It is kept." ->
// "It is kept.".
QString sentence(const QString &text);

// ---- text to number ------------------------------------------------------

// Halves to the even neighbour: 12.5 -> 12, 13.5 -> 14, -2.5 -> -2.
double roundHalfEven(double value);

// A decimal number: optional blanks, optional sign, digits with an optional
// decimal point ("12", "+5", "-0.5", ".5", "3."), optional exponent ("1e3").
// Leading and trailing blanks are ignored; "." is the separator whatever the
// locale.  Empty, "-", ".", "abc", "1x", "0x10", "1,5", inf, nan and values
// beyond the range of a double fail.
std::optional<double> toReal(const QString &text);

// toReal, then rounded halves to even, then range-checked.  Fails outside the
// type's range (after rounding).
std::optional<qint32> toInt32(const QString &text);
std::optional<qint16> toInt16(const QString &text);

// "True" or "False" in any letter case, or a number (0 is False, any other
// number True).  Anything else, the empty text included, fails.
std::optional<bool> toBool(const QString &text);

} // namespace kelto::text
