// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The controller's reply texts and the numbers inside its commands.  Every
// reply has a fixed length; values that would not fit are held at the
// largest value the form can show.
namespace kelto::sim::wire {

inline constexpr qint32 PositionLimit = 999999;

// 1234 -> "+001234", -120 -> "-000120"
QByteArray position(qint32 steps);

// Tenths of a degree: 215 -> "0215", -52 -> "-052"
QByteArray temperature(int tenths);

// What ":RT" answers without a sensor.
inline QByteArray noSensor() { return QByteArrayLiteral("-888"); }

// The ":TT" argument form: 15 -> "+015", -5 -> "-005"
QByteArray signedTenths(int tenths);

// Zero-padded to exactly width digits: (10, 3) -> "010", (5, 2) -> "05"
QByteArray digits(int value, int width);

// "+001234", "-000120", "001234" -> the number; anything else, no value.
std::optional<qint64> signedNumber(QByteArrayView text);

// Decimal digits only: "050" -> 50.
std::optional<qint64> unsignedNumber(QByteArrayView text);

} // namespace kelto::sim::wire
