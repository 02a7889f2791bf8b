// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/CommandProtocol.h"

#include <QTest>

using namespace kelto;
using namespace kelto::protocol;

// Checks the protocol's command builders and reply parsers as plain functions over byte arrays,
// with no port or device involved. Each test is a pair: a _data function fills a table of named
// rows, and Qt Test runs the function of the same name once per row, fetching the columns by name.
// Command tests compare the built bytes with a literal, while reply tests give the same bytes to
// several parsers, because a caller relies on their verdicts agreeing. The optional types are
// declared to Qt's meta-type system, which carries the table columns; an empty optional in a row
// means the parser must give no value.
Q_DECLARE_METATYPE(std::optional<qint32>)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<bool>)

class tst_CommandProtocol : public QObject {
    Q_OBJECT
private slots:
    // Every command form against the bytes the controller expects.
    void commandBytes_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("built");
        // The builders run while this table is being filled, so a row already holds the finished
        // command and the test body only compares.
        QTest::addColumn<QByteArray>("wire");

        QTest::newRow("handshake start") << handshakeStart() << QByteArray("#");
        // The escape makes a single control byte, not the text "06", and the explicit length pins
        // it to one byte.
        QTest::newRow("handshake ack is one byte 0x06") << handshakeAck() << QByteArray("\x06", 1);
        QTest::newRow("status") << status() << QByteArray("S");

        // After ":F" come a direction digit, a mode digit and the count, then "#". Here that is 1
        // for out, 1 for half step and 1234. Three digits is the minimum width of the count, not a
        // limit, so a fourth digit is neither cut off nor allowed to disturb the two digits before
        // it.
        QTest::newRow("move out half 1234 keeps four digits")
            << move(true, StepMode::Half, 1234) << QByteArray(":F111234#");
        QTest::newRow("move in normal 12 padded") << move(false, StepMode::Normal, 12) << QByteArray(":F00012#");
        QTest::newRow("move full torque 999") << move(true, StepMode::FullTorque, 999) << QByteArray(":F12999#");
        QTest::newRow("move stop step") << move(false, StepMode::Half, 1) << QByteArray(":F01001#");
        // The direction comes from the bool alone: -15 with true still gives direction 1 and count
        // 015. A minus sign in the count would shift the fixed layout.
        QTest::newRow("move negative count writes magnitude")
            << move(true, StepMode::Normal, -15) << QByteArray(":F10015#");
        QTest::newRow("move zero") << move(true, StepMode::Normal, 0) << QByteArray(":F10000#");

        // Position, slot and read commands end without "#", unlike the commands that carry a
        // padded number. The comparison is exact, so an added terminator fails the row.
        QTest::newRow("position query") << readPosition() << QByteArray(":RP");
        // The sign is written even for positive values and is followed by at least six digits, so
        // 1234 becomes +001234.
        QTest::newRow("set position positive") << setPosition(1234) << QByteArray(":CP+001234#");
        QTest::newRow("set position negative") << setPosition(-120) << QByteArray(":CP-000120#");
        QTest::newRow("set position zero has plus") << setPosition(0) << QByteArray(":CP+000000#");
        // Six digits is again a minimum: 1234567 is sent whole, which makes this command one byte
        // longer than the rows above.
        QTest::newRow("set position seven digits") << setPosition(1234567) << QByteArray(":CP+1234567#");

        QTest::newRow("step time") << setStepTime(5) << QByteArray(":CO005#");
        QTest::newRow("step time wide") << setStepTime(1500) << QByteArray(":CO1500#");
        QTest::newRow("step time off") << setStepTimeOff(12) << QByteArray(":CF012#");
        QTest::newRow("fast mode delay") << setFastModeDelay(3) << QByteArray(":CS003#");
        QTest::newRow("phase select one digit") << setPhaseSelect(4) << QByteArray(":CW4#");
        // The argument says whether the coils are off, so true sends 1 and false sends 0.
        QTest::newRow("coils off terminated") << setCoils(true) << QByteArray(":CC1#");
        QTest::newRow("coils on terminated") << setCoils(false) << QByteArray(":CC0#");
        QTest::newRow("coils off bare") << setCoilsUnterminated(true) << QByteArray(":CC1");
        QTest::newRow("coils on bare") << setCoilsUnterminated(false) << QByteArray(":CC0");

        QTest::newRow("store slot 0") << storePosition(0) << QByteArray(":CQ0");
        QTest::newRow("read slot 4") << readStoredPosition(4) << QByteArray(":RQ4");
        QTest::newRow("goto slot 2") << gotoStoredPosition(2) << QByteArray(":G2");

        QTest::newRow("temperature") << readTemperature() << QByteArray(":RT");

        // The argument counts tenths of a degree: 15 stands for 1.5 C and is sent as a sign and
        // three digits, +015.
        QTest::newRow("delta T 1.5 C") << setCompDeltaT(15) << QByteArray(":TT+015#");
        QTest::newRow("delta T -0.5 C") << setCompDeltaT(-5) << QByteArray(":TT-005#");
        QTest::newRow("delta T zero has plus") << setCompDeltaT(0) << QByteArray(":TT+000#");
        QTest::newRow("delta T -100") << setCompDeltaT(-100) << QByteArray(":TT-100#");
        QTest::newRow("comp steps") << setCompSteps(254) << QByteArray(":TS254#");
        QTest::newRow("comp backlash") << setCompBacklash(0) << QByteArray(":TB000#");
        QTest::newRow("comp seconds two digits") << setCompSeconds(5) << QByteArray(":TC05#");
        QTest::newRow("comp mode has no terminator") << setCompMode(2) << QByteArray(":TA2");
        // Only the "#" sets this command apart from the ":TA" mode command with digit 0, so
        // dropping or adding a terminator on either one would turn it into the other.
        QTest::newRow("prime has terminator") << primeCompManual() << QByteArray(":TA0#");
        QTest::newRow("read delta T") << readCompDeltaT() << QByteArray(":RA");
        QTest::newRow("read steps") << readCompSteps() << QByteArray(":RB");
        QTest::newRow("read backlash") << readCompBacklash() << QByteArray(":RE");
        QTest::newRow("read seconds") << readCompSeconds() << QByteArray(":RH");
        QTest::newRow("read mode") << readCompMode() << QByteArray(":RG");
        QTest::newRow("read comp temperature") << readCompTemperature() << QByteArray(":RI");
        // clang-format on
    }
    void commandBytes()
    {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, wire);
        QCOMPARE(built, wire);
    }

    void stepModeDigit_data()
    {
        // clang-format off
        QTest::addColumn<bool>("fullTorque");
        QTest::addColumn<bool>("halfStep");
        QTest::addColumn<QByteArray>("command");

        QTest::newRow("normal") << false << false << QByteArray(":F10010#");
        QTest::newRow("half") << false << true << QByteArray(":F11010#");
        QTest::newRow("full torque") << true << false << QByteArray(":F12010#");
        // With both settings on, the result is mode digit 2, the same as for full torque alone.
        // The two flags are never combined into a further digit.
        QTest::newRow("full torque wins over half") << true << true << QByteArray(":F12010#");
        // clang-format on
    }
    void stepModeDigit()
    {
        QFETCH(bool, fullTorque);
        QFETCH(bool, halfStep);
        QFETCH(QByteArray, command);
        // The chosen mode is checked through the finished move command rather than the enum value,
        // so the row also covers the digit that goes on the wire.
        QCOMPARE(move(true, stepMode(fullTorque, halfStep), 10), command);
    }

    void statusReplies_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("handshake");
        // Three outcomes are kept apart: moving, stopped and no valid status, the last being the
        // empty optional.
        QTest::addColumn<std::optional<bool>>("moving");

        // The handshake answer is not a motion status, so the same byte passes one parser and
        // yields nothing from the other. The next row shows that the match is case-sensitive.
        QTest::newRow("S") << QByteArray("S") << true << std::optional<bool>();
        QTest::newRow("lower s") << QByteArray("s") << false << std::optional<bool>();
        QTest::newRow("1") << QByteArray("1") << false << std::optional<bool>(true);
        QTest::newRow("0") << QByteArray("0") << false << std::optional<bool>(false);
        // A status the protocol does not define is not "stopped": the next
        // chunk would be sent over the running one.
        QTest::newRow("2") << QByteArray("2") << false << std::optional<bool>();
        QTest::newRow("nothing") << QByteArray() << false << std::optional<bool>();
        // clang-format on
    }
    void statusReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, handshake);
        QFETCH(std::optional<bool>, moving);
        QCOMPARE(handshakeOk(reply), handshake);
        QCOMPARE(parseStatus(reply), moving);
    }

    void positionReplies_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("reply");
        // The parsed value is optional so that a reply of zero, a valid position, stays distinct
        // from a reply that is no position.
        QTest::addColumn<std::optional<qint32>>("position");

        QTest::addColumn<bool>("badData"); // what the connect resets the counter for

        // Seven characters that read as a decimal integer, blanks before
        // it and a sign allowed.
        QTest::newRow("signed") << QByteArray("+001234") << std::optional<qint32>(1234) << false;
        QTest::newRow("unsigned") << QByteArray("0001234") << std::optional<qint32>(1234) << false;
        QTest::newRow("leading blanks") << QByteArray("   1234") << std::optional<qint32>(1234) << false;
        QTest::newRow("negative") << QByteArray("-000120") << std::optional<qint32>(-120) << false;
        QTest::newRow("blanks, then a sign") << QByteArray("  -1234") << std::optional<qint32>(-1234) << false;
        QTest::newRow("zero") << QByteArray("+000000") << std::optional<qint32>(0) << false;
        // Without a sign all seven characters can be digits, so 9999999 is the largest value a
        // reply can hold.
        QTest::newRow("seven digits") << QByteArray("9999999") << std::optional<qint32>(9999999) << false;
        // Anything else is no position; without a digit it is the device's
        // bad position data.
        QTest::newRow("seven blanks") << QByteArray("       ") << std::optional<qint32>() << true;
        QTest::newRow("letters") << QByteArray("ABCDEFG") << std::optional<qint32>() << true;
        QTest::newRow("a sign alone") << QByteArray("      +") << std::optional<qint32>() << true;
        // A digit is present, so this is rejected as a position but not reported as bad position
        // data. The difference matters to the connect, which resets the device's counter only for
        // the latter.
        QTest::newRow("digits then garbage") << QByteArray("+0012?4") << std::optional<qint32>() << false;
        QTest::newRow("blank after the sign") << QByteArray("- 00120") << std::optional<qint32>() << false;
        QTest::newRow("trailing blanks") << QByteArray("1234   ") << std::optional<qint32>() << false;
        QTest::newRow("two signs") << QByteArray("+-01234") << std::optional<qint32>() << false;
        QTest::newRow("a fraction") << QByteArray("1234.50") << std::optional<qint32>() << false;
        QTest::newRow("one character short") << QByteArray("+00123") << std::optional<qint32>() << false;
        // An empty reply has no digit either, yet it is not bad position data: nothing arrived, so
        // there is no ground for resetting the counter.
        QTest::newRow("empty") << QByteArray() << std::optional<qint32>() << false;
        // clang-format on
    }
    void positionReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(std::optional<qint32>, position);
        QFETCH(bool, badData);
        QCOMPARE(parsePosition(reply), position);
        QCOMPARE(isBadPositionData(reply), badData);
    }

    void temperatureReplies_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("noSensor");
        QTest::addColumn<std::optional<double>>("celsius");
        // This parser rounds the reply to a whole number before dividing by ten. "12.5" becomes
        // 12, the even neighbour, and then 1.2, where the plain temperature parser gives 1.25.
        QTest::addColumn<std::optional<double>>("compCelsius");

        // Replies are in tenths of a degree, so "0215" is 215 / 10 = 21.5.
        QTest::newRow("21.5") << QByteArray("0215") << false << std::optional(21.5) << std::optional(21.5);
        QTest::newRow("-5.2") << QByteArray("-052") << false << std::optional(-5.2) << std::optional(-5.2);
        QTest::newRow("zero") << QByteArray("0000") << false << std::optional(0.0) << std::optional(0.0);
        // The marker is recognised as text; numerically it is a reading.
        QTest::newRow("no sensor") << QByteArray("-888") << true << std::optional(-88.8) << std::optional(-88.8);
        // As a number this is -88, hence -8.8, but its text differs from the marker in the last
        // character, so it must not count as a missing sensor.
        QTest::newRow("marker lookalike") << QByteArray("-88.") << false << std::optional(-8.8)
                                          << std::optional(-8.8);
        // ":RI" is an integer reading: a fraction is rounded half to even first.
        QTest::newRow("fraction") << QByteArray("12.5") << false << std::optional(1.25) << std::optional(1.2);
        QTest::newRow("garbage") << QByteArray("????") << false << std::optional<double>()
                                 << std::optional<double>();
        QTest::newRow("blanks") << QByteArray("    ") << false << std::optional<double>()
                                << std::optional<double>();
        // clang-format on
    }
    void temperatureReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, noSensor);
        QFETCH(std::optional<double>, celsius);
        QFETCH(std::optional<double>, compCelsius);

        // The marker still parses to -88.8, so a caller has to ask this question separately; the
        // parsed value alone does not reveal a missing sensor.
        QCOMPARE(isNoSensor(reply), noSensor);
        const auto t = parseTemperatureC(reply);
        // Presence is compared first because a failed QCOMPARE leaves the function, so the
        // expected optional is not dereferenced when it is empty. Comparing the bare doubles
        // afterwards uses QCOMPARE's tolerance for rounding, which comparing whole optionals would
        // not.
        QCOMPARE(t.has_value(), celsius.has_value());
        if (t)
            QCOMPARE(*t, *celsius);
        const auto c = parseCompTemperature(reply);
        QCOMPARE(c.has_value(), compCelsius.has_value());
        if (c)
            QCOMPARE(*c, *compCelsius);
    }
};

// Nothing here needs widgets or a display, so the test runs with a core application only.
QTEST_GUILESS_MAIN(tst_CommandProtocol)
#include "tst_CommandProtocol.moc"
