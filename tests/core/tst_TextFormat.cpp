// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TextFormat.h"

#include <QLocale>
#include <QTest>

#include <limits>

using namespace kelto;

namespace {

// Data rows carry an expected failure as an empty optional.
using OptReal = std::optional<double>;
using OptInt = std::optional<qint64>;

} // namespace

// Qt needs these types registered before they can serve as data columns in addColumn and QFETCH.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(OptReal)
Q_DECLARE_METATYPE(OptInt)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace QTest {
// QCOMPARE uses this to print both sides when they differ. Qt Test frees the result with delete[],
// so the fixed text is copied with qstrdup and not returned as a literal.
template <>
char *toString(const OptReal &v)
{
    return v ? QTest::toString(*v) : qstrdup("(fails)");
}
template <>
char *toString(const OptInt &v)
{
    return v ? QTest::toString(*v) : qstrdup("(fails)");
}
// Without the "(fails)" text, a refused conversion could not be told from a false in the failure
// message.
template <>
char *toString(const std::optional<bool> &v)
{
    return v ? QTest::toString(*v) : qstrdup("(fails)");
}
} // namespace QTest

// Checks the conversions between numbers, flags and text in both directions. For most tests a
// function ending in _data lists inputs with their expected results, and the function of the same
// name runs once per row. An empty optional in the expected column means that the text must be
// refused. The whole class runs under a German default locale, so a conversion that followed the
// locale would show up as a comma in the output or as "1,5" being accepted.
class tst_TextFormat : public QObject {
    Q_OBJECT
private slots:
    // Stored and shown texts must not follow the desktop's locale: with a
    // German default locale a formatter built on QLocale would write "1,5".
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void padDigits_data()
    {
        // clang-format off
        QTest::addColumn<qint64>("value");
        // A minimum and not a fixed width: 7 with three digits becomes "007", while 1234 keeps all
        // four.
        QTest::addColumn<int>("minDigits");
        QTest::addColumn<QString>("expected");
        QTest::newRow("padded") << qint64(7) << 3 << "007";
        QTest::newRow("longer than the pattern") << qint64(1234) << 3 << "1234";
        // The sign is not counted among the digits: -15 is padded to "015" first, then gets its
        // minus.
        QTest::newRow("negative pads the magnitude") << qint64(-15) << 3 << "-015";
        QTest::newRow("zero, six digits") << qint64(0) << 6 << "000000";
        // The magnitude of this value is one more than the largest qint64, so code that simply
        // negates the number would overflow here.
        QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << 1 << "-9223372036854775808";
        // clang-format on
    }
    void padDigits()
    {
        QFETCH(qint64, value);
        QFETCH(int, minDigits);
        QFETCH(QString, expected);
        QCOMPARE(text::padDigits(value, minDigits), expected);
    }

    void formatReal_data()
    {
        // clang-format off
        QTest::addColumn<double>("value");
        // The three columns together stand for the pattern named in each row: "00.0" is two
        // integer digits, one decimal and no trailing point, and "0000." is four digits, no
        // decimals and a trailing point.
        QTest::addColumn<int>("minIntDigits");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<bool>("trailingPoint");
        QTest::addColumn<QString>("expected");
        // "0"
        QTest::newRow("0: rounds up") << 4.7 << 1 << 0 << false << "5";
        // A half goes away from zero here, so 2.5 gives 3. roundHalfEven() would give 2, so the
        // two must not be swapped.
        QTest::newRow("0: half away from zero") << 2.5 << 1 << 0 << false << "3";
        QTest::newRow("0: negative half away from zero") << -2.5 << 1 << 0 << false << "-3";
        // The sign is decided after rounding: -0.4 rounds to zero, and a zero is written without a
        // minus.
        QTest::newRow("0: small negative is plain zero") << -0.4 << 1 << 0 << false << "0";
        // "0.0"
        QTest::newRow("0.0: exact") << 21.5 << 1 << 1 << false << "21.5";
        QTest::newRow("0.0: negative down") << -5.24 << 1 << 1 << false << "-5.2";
        // Away from zero for negatives too: -5.25 becomes -5.3, while -5.24 above is short of the
        // half and becomes -5.2.
        QTest::newRow("0.0: negative half") << -5.25 << 1 << 1 << false << "-5.3";
        QTest::newRow("0.0: computed Fahrenheit") << 21.5 * 1.8 + 32 << 1 << 1 << false << "70.7";
        QTest::newRow("0.0: -0.04 has no sign") << -0.04 << 1 << 1 << false << "0.0";
        QTest::newRow("0.0: negative zero") << -0.0 << 1 << 1 << false << "0.0";
        // The carry runs through the decimal into the integer part and adds a digit: 9.96 to one
        // decimal is 10.0.
        QTest::newRow("0.0: carry into the integer") << 9.96 << 1 << 1 << false << "10.0";
        // Nothing of 0.05 is left in front of the digit being rounded away, so the result consists
        // of the carry alone.
        QTest::newRow("0.0: half at the first kept digit") << 0.05 << 1 << 1 << false << "0.1";
        QTest::newRow("0.0: below the first kept digit") << 0.004 << 1 << 1 << false << "0.0";
        // "0.00": the binary values lie just below the decimal halves
        QTest::newRow("0.00: 2.675") << 2.675 << 1 << 2 << false << "2.68";
        // As a double, 1.005 is slightly less than 1.005, so rounding the exact binary value would
        // give "1.00". The expected "1.01" needs the number to be taken as its short decimal form
        // first.
        QTest::newRow("0.00: 1.005") << 1.005 << 1 << 2 << false << "1.01";
        QTest::newRow("0.00: whole number") << 5.0 << 1 << 2 << false << "5.00";
        // The sum is 0.30000000000000004 as a double, and that excess must not show.
        QTest::newRow("0.00: 0.1 + 0.2") << 0.1 + 0.2 << 1 << 2 << false << "0.30";
        QTest::newRow("0.00: many integer digits") << 123456.789 << 1 << 2 << false << "123456.79";
        // "00.0"
        QTest::newRow("00.0: padded") << 1.5 << 2 << 1 << false << "01.5";
        QTest::newRow("00.0: negative padded") << -1.5 << 2 << 1 << false << "-01.5";
        // "0000."
        QTest::newRow("0000.: 1465 / 50") << 1465.0 / 50 << 4 << 0 << true << "0029.";
        // 146.5 is rounded away from zero to 147, padded to four digits and given its point.
        QTest::newRow("0000.: 1465 / 10") << 1465.0 / 10 << 4 << 0 << true << "0147.";
        // Rounding yields a sixth digit, and the text grows beyond the four of the pattern instead
        // of being cut.
        QTest::newRow("0000.: wider than the pattern") << 99999.5 << 4 << 0 << true << "100000.";
        // beyond 15 significant digits
        QTest::newRow("1e20") << 1e20 << 1 << 0 << false << "100000000000000000000";
        // Infinity ignores the pattern: no padding and no trailing point. toReal() refuses this
        // text, so it cannot be read back.
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 4 << 0 << true << "inf";
        // clang-format on
    }
    void formatReal()
    {
        QFETCH(double, value);
        QFETCH(int, minIntDigits);
        QFETCH(int, decimals);
        QFETCH(bool, trailingPoint);
        QFETCH(QString, expected);
        QCOMPARE(text::formatReal(value, minIntDigits, decimals, trailingPoint), expected);
    }

    // Unlike formatReal(), this takes no pattern. It writes up to fifteen significant digits and
    // leaves out needless zeros and the decimal point when nothing follows it, so 10.0 becomes
    // "10".
    void fromReal_data()
    {
        // clang-format off
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole") << 10.0 << "10";
        QTest::newRow("position-sized") << 20000.0 << "20000";
        QTest::newRow("one decimal") << 1.5 << "1.5";
        // The stray digit of 0.30000000000000004 is the seventeenth, so keeping fifteen removes
        // it.
        QTest::newRow("binary noise dropped") << 0.1 + 0.2 << "0.3";
        QTest::newRow("negative") << -127.84 << "-127.84";
        QTest::newRow("computed Fahrenheit") << 21.5 * 1.8 + 32 << "70.7";
        QTest::newRow("fifteen digits kept") << 1.0 / 3 << "0.333333333333333";
        // A number that uses up all fifteen digits before the point must come out unrounded and
        // without an exponent.
        QTest::newRow("fifteen integer digits") << 123456789012345.0 << "123456789012345";
        QTest::newRow("small, no exponent") << 0.0001 << "0.0001";
        QTest::newRow("negative zero") << -0.0 << "0";
        // clang-format on
    }
    void fromReal()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(text::fromReal(value), expected);
    }

    // Values the driver stores must come back as the same double.
    void fromRealReadsBack_data()
    {
        // clang-format off
        QTest::addColumn<double>("value");
        // Each value here can be written with at most fifteen significant digits. One that cannot,
        // such as 1.0 / 3, loses its last digits in the text and would not come back the same.
        QTest::newRow("tiny") << 1e-7;
        QTest::newRow("huge") << 1e20;
        QTest::newRow("step size") << 12.75;
        QTest::newRow("temperature") << -5.3;
        // clang-format on
    }
    void fromRealReadsBack()
    {
        QFETCH(double, value);
        const auto back = text::toReal(text::fromReal(value));
        // This has to come before the line below, because an empty optional must not be
        // dereferenced. The message shows the text that could not be read.
        QVERIFY2(back, qPrintable(text::fromReal(value)));
        QCOMPARE(*back, value);
    }

    void toReal_data()
    {
        // clang-format off
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptReal>("expected");
        QTest::newRow("integer") << "12" << OptReal(12);
        QTest::newRow("plus sign") << "+5" << OptReal(5);
        QTest::newRow("negative fraction") << "-0.5" << OptReal(-0.5);
        // Digits may be missing on one side of the point, as here and in the next row, but not on
        // both: the point alone is refused further down.
        QTest::newRow("no integer digits") << ".5" << OptReal(0.5);
        QTest::newRow("no fraction digits") << "3." << OptReal(3);
        QTest::newRow("exponent") << "1e3" << OptReal(1000);
        QTest::newRow("negative exponent, capital E") << "25E-1" << OptReal(2.5);
        QTest::newRow("blanks around") << "  7 " << OptReal(7);
        QTest::newRow("tab and newline around") << "\t8\n" << OptReal(8);
        QTest::newRow("as stored by the setup dialog") << " 3" << OptReal(3);
        // Text without a number is a failure and not zero, so the caller can tell a missing value
        // from a stored 0.
        QTest::newRow("empty") << "" << OptReal();
        QTest::newRow("blank") << " " << OptReal();
        QTest::newRow("sign alone") << "-" << OptReal();
        QTest::newRow("point alone") << "." << OptReal();
        QTest::newRow("word") << "abc" << OptReal();
        QTest::newRow("trailing garbage") << "1x" << OptReal();
        // Blanks are accepted around the number but not within it.
        QTest::newRow("blank inside") << "1 2" << OptReal();
        // The C library's strtod would read this as 16, and would accept "inf" and "nan" below as
        // well. Here all three are refused.
        QTest::newRow("hexadecimal") << "0x10" << OptReal();
        // The German default locale set at the start uses the comma as its decimal separator, yet
        // the text must still be refused.
        QTest::newRow("comma separator") << "1,5" << OptReal();
        QTest::newRow("double sign") << "--1" << OptReal();
        QTest::newRow("exponent without digits") << "1e+" << OptReal();
        QTest::newRow("inf") << "inf" << OptReal();
        QTest::newRow("nan") << "nan" << OptReal();
        // Too large for a double: the result is a failure and not infinity.
        QTest::newRow("beyond a double") << "1e999" << OptReal();
        // An Arabic-Indic three. QChar::isDigit() says yes to it, so that test alone would not be
        // enough to refuse it.
        QTest::newRow("non-ASCII digit") << QString(QChar(0x0663)) << OptReal();
        // clang-format on
    }
    void toReal()
    {
        QFETCH(QString, text);
        QFETCH(OptReal, expected);
        QCOMPARE(text::toReal(text), expected);
    }

    void roundHalfEven_data()
    {
        // clang-format off
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected");
        // A half goes to the even neighbour: 12.5 down to 12, and 13.5 in the next row up to 14.
        QTest::newRow("half down to even") << 12.5 << 12.0;
        QTest::newRow("half up to even") << 13.5 << 14.0;
        // The same rule below zero: -2.5 moves towards zero to -2, and -3.5 away from it to -4, as
        // both results are even.
        QTest::newRow("negative half to even") << -2.5 << -2.0;
        QTest::newRow("negative half away to even") << -3.5 << -4.0;
        // Only an exact half is a tie. This value and the next go to the nearer whole number, with
        // no tolerance around the half.
        QTest::newRow("just below half") << 2.4999999 << 2.0;
        QTest::newRow("just above half") << 2.5000001 << 3.0;
        QTest::newRow("zero half") << 0.5 << 0.0;
        // clang-format on
    }
    void roundHalfEven()
    {
        QFETCH(double, value);
        QFETCH(double, expected);
        QCOMPARE(text::roundHalfEven(value), expected);
    }

    void toInteger_data()
    {
        // clang-format off
        QTest::addColumn<QString>("text");
        // Chooses the function under test: 32 calls toInt32() and the other rows toInt16().
        QTest::addColumn<int>("bits");
        QTest::addColumn<OptInt>("expected");
        QTest::newRow("32: leading blank") << " 7" << 32 << OptInt(7);
        QTest::newRow("32: half to even, down") << "12.5" << 32 << OptInt(12);
        QTest::newRow("32: half to even, up") << "13.5" << 32 << OptInt(14);
        QTest::newRow("32: exponent") << "1e3" << 32 << OptInt(1000);
        QTest::newRow("32: maximum") << "2147483647" << 32 << OptInt(2147483647);
        // The range applies to the rounded number: the text is above the maximum, but .4 rounds
        // down onto it and is accepted.
        QTest::newRow("32: fraction rounding to maximum") << "2147483647.4" << 32 << OptInt(2147483647);
        // The maximum is odd, so the half goes up to the even 2147483648, which no longer fits.
        QTest::newRow("32: fraction rounding past maximum") << "2147483647.5" << 32 << OptInt();
        QTest::newRow("32: above maximum") << "2147483648" << 32 << OptInt();
        // The LL suffix makes the constant 64 bits wide, since 2147483648 without its sign does
        // not fit a 32-bit int.
        QTest::newRow("32: minimum") << "-2147483648" << 32 << OptInt(-2147483648LL);
        QTest::newRow("32: below minimum") << "-2147483649" << 32 << OptInt();
        QTest::newRow("32: empty") << "" << 32 << OptInt();
        QTest::newRow("32: word") << "abc" << 32 << OptInt();
        QTest::newRow("16: maximum") << "32767" << 16 << OptInt(32767);
        QTest::newRow("16: above maximum") << "32768" << 16 << OptInt();
        QTest::newRow("16: fraction rounding past maximum") << "32767.5" << 16 << OptInt();
        // The mirror case of the row above: -32768 is even, so the half goes back into the range
        // and the text is accepted.
        QTest::newRow("16: minimum by rounding to even") << "-32768.5" << 16 << OptInt(-32768);
        QTest::newRow("16: below minimum") << "-32769" << 16 << OptInt();
        QTest::newRow("16: half to even") << "2.5" << 16 << OptInt(2);
        QTest::newRow("16: empty") << "" << 16 << OptInt();
        // clang-format on
    }
    void toInteger()
    {
        QFETCH(QString, text);
        QFETCH(int, bits);
        QFETCH(OptInt, expected);
        // Stays empty unless a conversion succeeds. Both widths are widened to qint64, so a single
        // expected column serves the 16-bit and the 32-bit rows.
        OptInt got;
        if (bits == 32) {
            if (const auto v = text::toInt32(text))
                got = *v;
        } else if (const auto v = text::toInt16(text)) {
            got = *v;
        }
        QCOMPARE(got, expected);
    }

    // Two forms are accepted: the words True and False in any case, and numbers, where zero is
    // false and anything else is true.
    void toBool_data()
    {
        // clang-format off
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<bool>>("expected");
        QTest::newRow("True") << "True" << std::optional<bool>(true);
        QTest::newRow("lower case false") << "false" << std::optional<bool>(false);
        QTest::newRow("upper case TRUE") << "TRUE" << std::optional<bool>(true);
        QTest::newRow("blanks around") << " True " << std::optional<bool>(true);
        QTest::newRow("zero") << "0" << std::optional<bool>(false);
        QTest::newRow("zero with decimals") << "0.0" << std::optional<bool>(false);
        QTest::newRow("minus one") << "-1" << std::optional<bool>(true);
        QTest::newRow("two") << "2" << std::optional<bool>(true);
        // The number is not rounded to a whole one first. Half to even would turn 0.5 into 0 and
        // so into false.
        QTest::newRow("fraction") << "0.5" << std::optional<bool>(true);
        // No text is a failure and not false, so a missing flag can be told from one that is
        // switched off.
        QTest::newRow("empty") << "" << std::optional<bool>();
        QTest::newRow("blank") << " " << std::optional<bool>();
        QTest::newRow("yes") << "yes" << std::optional<bool>();
        QTest::newRow("True with a tail") << "Truex" << std::optional<bool>();
        // clang-format on
    }
    void toBool()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<bool>, expected);
        QCOMPARE(text::toBool(text), expected);
    }

    // toBool() ignores case, so reading back would not notice a change of spelling. The exact
    // texts are therefore compared first.
    void boolTextsReadBack()
    {
        QCOMPARE(text::fromBool(true), QStringLiteral("True"));
        QCOMPARE(text::fromBool(false), QStringLiteral("False"));
        QCOMPARE(text::toBool(text::fromBool(true)), std::optional<bool>(true));
        QCOMPARE(text::toBool(text::fromBool(false)), std::optional<bool>(false));
    }

    // Message parts joined as sentences end in one full stop, whatever the
    // part brought along.
    void sentence_data()
    {
        // clang-format off
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("expected");
        QTest::newRow("without") << "No space left on device" << "No space left on device.";
        QTest::newRow("with one") << "It is left as it is." << "It is left as it is.";
        // The trailing blank and both full stops are taken off before a single one is added.
        QTest::newRow("with two and a blank") << "cut off.. " << "cut off.";
        // clang-format on
    }
    void sentence()
    {
        QFETCH(QString, part);
        QFETCH(QString, expected);
        QCOMPARE(text::sentence(part), expected);
    }
};

// Text conversion needs no windows, so this runs with a plain core application and without a
// display.
QTEST_GUILESS_MAIN(tst_TextFormat)
#include "tst_TextFormat.moc"
