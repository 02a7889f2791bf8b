// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <optional>

// Every text the driver sends to the controller and every reply it reads.
// Builders return the bytes to write; parsers take the bytes read.  No port
// here: when to send and how long to wait lives with the callers and the
// exchange path (device/DeviceExchange.h).
//
// Numeric arguments are zero-padded to a minimum width and keep all their
// digits when longer; a negative value is "-" and the padded magnitude.
// Set commands get no reply; reads get a fixed number of bytes with no
// terminator.
namespace kelto::protocol {

// ---- reply lengths -------------------------------------------------------

namespace replyLength {
inline constexpr int Handshake = 1;
inline constexpr int Status = 1;
inline constexpr int Position = 7;        // ":RP"
inline constexpr int StoredPosition = 7;  // ":RQn"
inline constexpr int Temperature = 4;     // ":RT"
inline constexpr int CompDeltaT = 4;      // ":RA"
inline constexpr int CompSteps = 3;       // ":RB"
inline constexpr int CompBacklash = 3;    // ":RE"
inline constexpr int CompSeconds = 2;     // ":RH"
inline constexpr int CompMode = 1;        // ":RG"
inline constexpr int CompTemperature = 4; // ":RI"
} // namespace replyLength

// ---- link and motion -----------------------------------------------------

// The handshake is two separate writes; the device answers the second.
// handshakeStart() -> "#"
QByteArray handshakeStart();
// handshakeAck() -> "\x06"
QByteArray handshakeAck();

// status() -> "S"
QByteArray status();

// The step-mode digit of a move command.
enum class StepMode { Normal = 0, Half = 1, FullTorque = 2 };

// Full torque wins over half step: stepMode(true, true) -> StepMode::FullTorque
StepMode stepMode(bool fullTorque, bool halfStep);

// The direction digit is the wire's: true writes "1".  Reversing the
// motor's sense is the caller's business.  The count is written as its
// magnitude and keeps every digit past three.
// move(true, StepMode::Half, 1234) -> ":F111234#"
// move(false, StepMode::Normal, 12) -> ":F00012#"
QByteArray move(bool direction, StepMode mode, qint64 count);

// readPosition() -> ":RP"
QByteArray readPosition();

// setPosition(1234) -> ":CP+001234#", setPosition(-120) -> ":CP-000120#"
QByteArray setPosition(qint32 position);

// ---- motor parameters ----------------------------------------------------

// setStepTime(5) -> ":CO005#"
QByteArray setStepTime(qint32 ms);
// setStepTimeOff(12) -> ":CF012#"
QByteArray setStepTimeOff(qint32 ms);
// setFastModeDelay(3) -> ":CS003#"
QByteArray setFastModeDelay(qint32 ms);
// setPhaseSelect(4) -> ":CW4#"
QByteArray setPhaseSelect(qint32 phase);

// Connect and the push procedures terminate the coil command; the poll
// cycle's change detection sends it bare.  Two names so neither form is
// picked by a default argument.
// setCoils(true) -> ":CC1#", setCoils(false) -> ":CC0#"
QByteArray setCoils(bool coilsOff);
// setCoilsUnterminated(true) -> ":CC1", setCoilsUnterminated(false) -> ":CC0"
QByteArray setCoilsUnterminated(bool coilsOff);

// ---- stored positions (second model), slot 0..4 --------------------------

// storePosition(2) -> ":CQ2"
QByteArray storePosition(int slot);
// readStoredPosition(0) -> ":RQ0"
QByteArray readStoredPosition(int slot);
// gotoStoredPosition(4) -> ":G4"
QByteArray gotoStoredPosition(int slot);

// ---- temperature ---------------------------------------------------------

// readTemperature() -> ":RT"
QByteArray readTemperature();

// ---- internal compensation (second model) --------------------------------
// Range clamping is done by the panel before these are called.

// Tenths of a degree, "+" before values >= 0:
// setCompDeltaT(15) -> ":TT+015#", setCompDeltaT(-5) -> ":TT-005#"
QByteArray setCompDeltaT(qint32 tenths);
// setCompSteps(40) -> ":TS040#"
QByteArray setCompSteps(qint32 steps);
// setCompBacklash(7) -> ":TB007#"
QByteArray setCompBacklash(qint32 steps);
// setCompSeconds(5) -> ":TC05#"
QByteArray setCompSeconds(qint32 seconds);
// The mode goes out without "#": setCompMode(2) -> ":TA2"
QByteArray setCompMode(qint32 mode);
// primeCompManual() -> ":TA0#"
QByteArray primeCompManual();

// readCompDeltaT() -> ":RA"
QByteArray readCompDeltaT();
// readCompSteps() -> ":RB"
QByteArray readCompSteps();
// readCompBacklash() -> ":RE"
QByteArray readCompBacklash();
// readCompSeconds() -> ":RH"
QByteArray readCompSeconds();
// readCompMode() -> ":RG"
QByteArray readCompMode();
// readCompTemperature() -> ":RI"
QByteArray readCompTemperature();

// ---- replies -------------------------------------------------------------

// handshakeOk("S") -> true; any other byte is a refusal
bool handshakeOk(const QByteArray &reply);

// The two motion states: parseStatus("1") -> true (moving),
// parseStatus("0") -> false, parseStatus("2") -> nullopt
std::optional<bool> parseStatus(const QByteArray &statusReply);

// A position is seven characters that read as a decimal integer: blanks
// before it and a sign are allowed.  parsePosition("+001234") -> 1234,
// parsePosition("0001234") -> 1234, parsePosition("   1234") -> 1234,
// parsePosition("-000120") -> -120, parsePosition("+0012?4") -> nullopt,
// parsePosition("1234   ") -> nullopt, parsePosition("       ") -> nullopt
std::optional<qint32> parsePosition(const QByteArray &reply);

// Seven characters without a digit: the device's bad position data, which
// the connect answers by setting its counter to 0.
// isBadPositionData("       ") -> true, isBadPositionData("12a4567") -> false
bool isBadPositionData(const QByteArray &reply);

// What ":RT" answers without a sensor.
inline const QByteArray NoSensorReply = QByteArrayLiteral("-888");

// The no-sensor marker is compared as text, before any conversion:
// isNoSensor("-888") -> true, isNoSensor("-88.8") -> false
bool isNoSensor(const QByteArray &reply);

// Degrees Celsius from tenths; test isNoSensor first, since "-888" converts
// like any other reading.
// parseTemperatureC("0215") -> 21.5, parseTemperatureC("-052") -> -5.2
std::optional<double> parseTemperatureC(const QByteArray &reply);

// The ":RI" reply is an integer of tenths: parseCompTemperature("0215") -> 21.5
std::optional<double> parseCompTemperature(const QByteArray &reply);

} // namespace kelto::protocol
