// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/ErrorMapping.h"
#include "alpaca/RequestParsing.h"
#include "core/DriverError.h"

#include <QTest>

using namespace kelto;
using namespace kelto::alpaca;

// The request decoding and error mapping, without a server: the cases that
// would take a request each over HTTP.
class tst_AlpacaProtocol : public QObject {
    Q_OBJECT
private slots:
    void formDecoding_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("pairs"); // name, value, name, value, ...

        QTest::newRow("plain") << QByteArray("Position=12&ClientID=3") << true
                               << QStringList{"Position", "12", "ClientID", "3"};
        QTest::newRow("plus is a blank") << QByteArray("Parameters=a+b") << true << QStringList{"Parameters", "a b"};
        // Fixes the order of decoding: a plus becomes a blank before escapes are resolved. The
        // other way round, %2B would turn into a plus and then into a blank, giving " 1".
        QTest::newRow("escaped plus stays") << QByteArray("a=%2B1") << true << QStringList{"a", "+1"};
        QTest::newRow("escaped name") << QByteArray("Temp%43omp=true") << true << QStringList{"TempComp", "true"};
        QTest::newRow("utf-8") << QByteArray("a=%C3%A9") << true << QStringList{"a", QString::fromUtf8("\xc3\xa9")};
        // The text must be split at & and = before escapes are decoded. Decoded first, it would
        // read "a=&=" and fall apart into two pieces.
        QTest::newRow("escaped separators") << QByteArray("a=%26%3D") << true << QStringList{"a", "&="};
        // Splitting at & gives "", "a=1", "", "b=" and "". The three empty pieces make no field,
        // while "b=" keeps its field with an empty value.
        QTest::newRow("empty pieces skipped") << QByteArray("&a=1&&b=&") << true << QStringList{"a", "1", "b", ""};
        QTest::newRow("name only") << QByteArray("Position") << true << QStringList{"Position", ""};
        QTest::newRow("empty") << QByteArray() << true << QStringList{};
        // One bad escape refuses the whole text; the fields around it are not returned. The pairs
        // of such rows are never compared.
        QTest::newRow("bad hex") << QByteArray("a=%zz") << false << QStringList{};
        QTest::newRow("cut escape") << QByteArray("a=1%4") << false << QStringList{};
        QTest::newRow("lone percent") << QByteArray("a=%") << false << QStringList{};
        QTest::newRow("bad escape in name") << QByteArray("%G0=1") << false << QStringList{};
        // The escapes are valid hex, but the bytes FF and FE cannot occur in UTF-8, so the refusal
        // has to come from a check after the escapes are decoded.
        QTest::newRow("not utf-8") << QByteArray("a=%FF%FE") << false << QStringList{};
        QTest::newRow("cut utf-8") << QByteArray("a=%C3") << false << QStringList{};
        // clang-format on
    }

    void formDecoding()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(QStringList, pairs);
        const auto fields = decodeForm(text);
        QCOMPARE(fields.has_value(), ok);
        // A refused text has no fields to dereference, so the row ends here.
        if (!ok)
            return;
        // One flat list lets a single comparison cover the number of fields, their order, and
        // which value belongs to which name.
        QStringList flat;
        for (const Field &f : *fields)
            flat << f.name << f.value;
        QCOMPARE(flat, pairs);
    }

    void lookupRules()
    {
        const Fields fields = *decodeForm("ClientID=4&clientid=5&Position=1&TempComp=true");
        // A PUT sees only the standard's spelling; a GET sees both, which
        // makes the name given twice.
        QCOMPARE(findField(fields, u"ClientID", Qt::CaseSensitive).value, QStringLiteral("4"));
        QCOMPARE(findField(fields, u"ClientID", Qt::CaseInsensitive).kind, Lookup::Kind::Duplicate);
        // The field is present as "Position", so only the difference in case makes it missing.
        QCOMPARE(findField(fields, u"position", Qt::CaseSensitive).kind, Lookup::Kind::Missing);
        QCOMPARE(findField(fields, u"position", Qt::CaseInsensitive).value, QStringLiteral("1"));
    }

    void numbersAndFlags_data()
    {
        // clang-format off
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("int32"); // invalid QVariant: fails
        QTest::addColumn<QVariant>("uint32");
        QTest::addColumn<QVariant>("flag");

        // A default-constructed QVariant is invalid, which the test reads as a refusal.
        // QVariant(0) and QVariant(false) are valid, so zero and false stay distinct from it.
        const QVariant no;
        QTest::newRow("zero") << "0" << QVariant(0) << QVariant(0u) << no;
        QTest::newRow("signed") << "-5" << QVariant(-5) << no << no;
        QTest::newRow("plus") << "+7" << QVariant(7) << no << no;
        QTest::newRow("int32 max") << "2147483647" << QVariant(2147483647) << QVariant(2147483647u) << no;
        // The literal 2147483648 does not fit an int and the minus is applied only afterwards, so
        // the smallest int is built in two steps.
        QTest::newRow("int32 min") << "-2147483648" << QVariant(int(-2147483647 - 1)) << no << no;
        QTest::newRow("above int32") << "2147483648" << no << QVariant(2147483648u) << no;
        QTest::newRow("uint32 max") << "4294967295" << no << QVariant(4294967295u) << no;
        QTest::newRow("above uint32") << "4294967296" << no << no << no;
        // The limit is on the value, not on the number of digits.
        QTest::newRow("long digits") << "00000000000000000000012" << QVariant(12) << QVariant(12u) << no;
        QTest::newRow("decimal") << "1.5" << no << no << no;
        // QString's own number conversion skips surrounding blanks, so the parsers have to be
        // stricter than that.
        QTest::newRow("blank") << " 1" << no << no << no;
        QTest::newRow("letters") << "abc" << no << no << no;
        QTest::newRow("sign only") << "-" << no << no << no;
        QTest::newRow("empty") << "" << no << no << no;
        QTest::newRow("true") << "true" << no << no << QVariant(true);
        QTest::newRow("FALSE") << "FALSE" << no << no << QVariant(false);
        QTest::newRow("True") << "True" << no << no << QVariant(true);
        QTest::newRow("one is no flag") << "1" << QVariant(1) << QVariant(1u) << no;
        QTest::newRow("maybe") << "maybe" << no << no << no;
        // clang-format on
    }

    void numbersAndFlags()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, int32);
        QFETCH(QVariant, uint32);
        QFETCH(QVariant, flag);
        const auto i = parseInt32(text);
        QCOMPARE(i.has_value(), int32.isValid());
        if (i)
            QCOMPARE(*i, int32.toInt());
        const auto u = parseUInt32(text);
        QCOMPARE(u.has_value(), uint32.isValid());
        if (u)
            QCOMPARE(*u, uint32.toUInt());
        const auto b = parseBool(text);
        QCOMPARE(b.has_value(), flag.isValid());
        if (b)
            QCOMPARE(*b, flag.toBool());
    }

    void transactionIds()
    {
        // Never an error: whatever is not a 32-bit unsigned number is 0.
        QCOMPARE(transactionIdValue({Lookup::Kind::Found, "42"}), 42u);
        // A negative number must not wrap round to 4294967295.
        QCOMPARE(transactionIdValue({Lookup::Kind::Found, "-1"}), 0u);
        QCOMPARE(transactionIdValue({Lookup::Kind::Found, "4294967296"}), 0u);
        QCOMPARE(transactionIdValue({Lookup::Kind::Missing, ""}), 0u);
    }

    void devicePaths_data()
    {
        // clang-format off
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("member"); // empty: refused

        QTest::newRow("member") << "/api/v1/focuser/0/position"
                                << "position";
        // %30 is the digit 0, so the device number is compared after decoding.
        QTest::newRow("escaped digit") << "/api/v1/focuser/%30/ismoving"
                                       << "ismoving";
        QTest::newRow("member case kept") << "/api/v1/focuser/0/Position"
                                          << "Position";
        QTest::newRow("device type case") << "/api/v1/Focuser/0/position"
                                          << "";
        QTest::newRow("other type") << "/api/v1/telescope/0/position"
                                    << "";
        QTest::newRow("api v2") << "/api/v2/focuser/0/position"
                                << "";
        QTest::newRow("device 1") << "/api/v1/focuser/1/position"
                                  << "";
        QTest::newRow("device 99999") << "/api/v1/focuser/99999/position"
                                      << "";
        QTest::newRow("device -1") << "/api/v1/focuser/-1/position"
                                   << "";
        QTest::newRow("device A") << "/api/v1/focuser/A/position"
                                  << "";
        // 4294967296 is 2^32; cut to 32 bits it would become 0 and pass as the existing device.
        QTest::newRow("device beyond 32 bits") << "/api/v1/focuser/4294967296/position"
                                               << "";
        QTest::newRow("no member") << "/api/v1/focuser/0"
                                   << "";
        QTest::newRow("empty member") << "/api/v1/focuser/0/"
                                      << "";
        QTest::newRow("extra segment") << "/api/v1/focuser/0/position/x"
                                       << "";
        // The path must be split at slashes before decoding; decoded first, this would be the
        // valid path of the position member.
        QTest::newRow("escaped slash") << "/api/v1/focuser/0%2Fposition"
                                       << "";
        QTest::newRow("bad escape") << "/api/v1/focuser/0/po%zzsition"
                                    << "";
        // clang-format on
    }

    void devicePaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, member);
        const DevicePath parsed = parseDevicePath(path);
        QCOMPARE(parsed.member, member);
        // Exactly one of member and error is filled in each row.
        QCOMPARE(parsed.error.isEmpty(), !member.isEmpty());
    }

    // What the server reads of a connection it has no room for.
    void haltRequestLines_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("halt"); // 1 a Halt, 0 not, -1 not known yet

        QTest::newRow("halt") << QByteArray("PUT /api/v1/focuser/0/halt HTTP/1.1\r\nHost: 127.0.0.1\r\n") << 1;
        QTest::newRow("halt, line feeds only, a query") << QByteArray("PUT /api/v1/focuser/0/halt?ClientID=3 HTTP/1.0\n")
                                                        << 1;
        QTest::newRow("empty lines before it") << QByteArray("\r\n\r\nPUT /api/v1/focuser/%30/halt HTTP/1.1\r\n")
                                               << 1;
        QTest::newRow("line not all in") << QByteArray("PUT /api/v1/focuser/0/halt HTT") << -1;
        QTest::newRow("method not all in") << QByteArray("PU") << -1;
        QTest::newRow("nothing yet") << QByteArray() << -1;
        QTest::newRow("another method, known at once") << QByteArray("GET /api/v1/focuser/0/ha") << 0;
        QTest::newRow("a read") << QByteArray("GET /api/v1/focuser/0/halt HTTP/1.1\r\n") << 0;
        QTest::newRow("a move") << QByteArray("PUT /api/v1/focuser/0/move HTTP/1.1\r\n") << 0;
        QTest::newRow("another device") << QByteArray("PUT /api/v1/focuser/1/halt HTTP/1.1\r\n") << 0;
        QTest::newRow("member in capitals") << QByteArray("PUT /api/v1/focuser/0/Halt HTTP/1.1\r\n") << 0;
        QTest::newRow("more path") << QByteArray("PUT /api/v1/focuser/0/halt/x HTTP/1.1\r\n") << 0;
        QTest::newRow("method in small letters") << QByteArray("put /api/v1/focuser/0/halt HTTP/1.1\r\n") << 0;
        // clang-format on
    }
    void haltRequestLines()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, halt);
        const std::optional<bool> got = asksForHalt(input);
        QCOMPARE(got ? int(*got) : -1, halt);
    }

    void errorNumbers_data()
    {
        // clang-format off
        QTest::addColumn<qint32>("driverNumber");
        QTest::addColumn<int>("networkNumber");

        // The driver's client errors carry numbers that mean something else
        // on the network (0x402 there is "value not set").
        QTest::newRow("not implemented") << errors::NotImplemented << 0x400;
        QTest::newRow("not connected") << errors::NotConnected << 0x407;
        QTest::newRow("move during compensation") << errors::MoveDuringTempComp << 0x40B;
        QTest::newRow("out of range") << errors::OutOfRange << 0x401;
        QTest::newRow("serial timeout") << errors::SerialTimeout << 0x501;
        QTest::newRow("conversion") << errors::ConversionFailed << 0x50D;
        QTest::newRow("device busy") << errors::DeviceBusy << 0x511;
        // The low 12 bits, 0xFFF, are kept as the network number.
        QTest::newRow("top of the driver range") << qint32(0x80040FFF) << 0xFFF;
        // The range must be checked before the low bits are taken: they would give 0x401 here, the
        // number for out of range. Numbers outside the range become 0x500.
        QTest::newRow("below the driver range") << qint32(0x80040401) << 0x500;
        QTest::newRow("above the driver range") << qint32(0x80041000) << 0x500;
        QTest::newRow("runtime error number") << qint32(13) << 0x500;
        // clang-format on
    }

    void errorNumbers()
    {
        QFETCH(qint32, driverNumber);
        QFETCH(int, networkNumber);
        const NetworkError n = toNetworkError(DriverError(driverNumber, errors::DriverSource, "the text"));
        QCOMPARE(n.number, networkNumber);
        // The text passes through unchanged, also when the number falls back to 0x500.
        QCOMPARE(n.message, QStringLiteral("the text"));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include has to follow because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_AlpacaProtocol)
#include "tst_AlpacaProtocol.moc"
