// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/IndiOptions.h"
#include "indi/IndiSettings.h"
#include "platform/PlatformSettings.h"
#include "platform/ProfileStore.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace kelto;
using namespace kelto::indi;

// The INDI interface's settings on a real store in a temporary folder, and
// the start flags over them.
class tst_IndiSettings : public QObject {
    Q_OBJECT

private slots:
    // Beside the Alpaca interface's, on loopback and port 7625, written for
    // the operator to find.
    void defaults()
    {
        QTemporaryDir dir;
        ProfileStore store(dir.path());
        // Nothing has been stored yet, so the load must take its defaults for missing values
        // without counting them as warnings.
        QStringList warnings;
        const IndiSettings s = loadIndiSettings(store, warnings);
        QVERIFY(warnings.isEmpty());
        QVERIFY(s.enabled);
        QCOMPARE(s.bindAddress, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(s.port, quint16(7625));

        // Reads the file itself instead of asking the store, which shows that loading alone put
        // the defaults on disk.
        QFile f(dir.path() + "/profile.json");
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A missing key gives an empty object here, so an unwritten section fails the comparison
        // below.
        const QJsonObject section =
            QJsonDocument::fromJson(f.readAll()).object()[PlatformDriverId].toObject()["INDI"].toObject();
        // Compares the whole section: an extra key fails too, and the flag and the port are stored
        // as text.
        QCOMPARE(section, (QJsonObject{{"Enabled", "True"}, {"BindAddress", "127.0.0.1"}, {"Port", "7625"}}));
    }

    void storedValues_data()
    {
        // clang-format off
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("expectedEnabled");
        QTest::addColumn<int>("expectedPort");
        QTest::addColumn<int>("warnings");

        QTest::newRow("switched off") << "False"
                                      << "7700" << false << 7700 << 0;
        // Port 0 is a valid setting, kept as 0 without a warning; binding to it lets the system
        // pick a free port.
        QTest::newRow("free port") << "True"
                                   << "0" << true << 0 << 0;
        QTest::newRow("not a flag") << "maybe"
                                    << "7625" << true << 7625 << 1;
        // A port has 16 bits, so 65535 is the largest. Cutting 70000 down to 16 bits would give
        // 4464; expecting 7625 shows that the text is refused as a whole.
        QTest::newRow("port too big") << "True"
                                      << "70000" << true << 7625 << 1;
        // clang-format on
    }
    // A text that does not convert falls back to the default with a warning
    // naming it, and stays as the operator wrote it.
    void storedValues()
    {
        QFETCH(QString, enabled);
        QFETCH(QString, port);
        QFETCH(bool, expectedEnabled);
        QFETCH(int, expectedPort);
        QFETCH(int, warnings);

        QTemporaryDir dir;
        ProfileStore store(dir.path());
        // BindAddress stays unwritten, so the rows that expect no warnings also cover a section
        // that is only partly filled.
        store.Write(PlatformDriverId, "Enabled", enabled, IndiSubkey);
        store.Write(PlatformDriverId, "Port", port, IndiSubkey);
        QStringList w;
        const IndiSettings s = loadIndiSettings(store, w);
        QCOMPARE(s.enabled, expectedEnabled);
        QCOMPARE(int(s.port), expectedPort);
        QCOMPARE(w.size(), warnings);
        // The check on the count has passed by now, so the list has a first entry whenever a
        // warning is expected.
        if (warnings)
            QVERIFY2(w.first().startsWith("INDI setting "), qPrintable(w.first()));
        // Matters most for "maybe": the load used True, yet the stored text must not be
        // overwritten with it.
        QCOMPARE(store.Read(PlatformDriverId, "Enabled", IndiSubkey), enabled);
    }

    void startFlags_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("bind");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("error"); // part of the error, "" for none

        QTest::newRow("none") << QStringList{} << "127.0.0.1" << 7625 << "";
        QTest::newRow("free port") << QStringList{"--indi-port", "0"} << "127.0.0.1" << 0 << "";
        // Covers both ways of giving a value, as a separate argument and after an equals sign.
        QTest::newRow("for a chaining server")
            << QStringList{"--indi-bind", "0.0.0.0", "--indi-port=7630"} << "0.0.0.0" << 7630 << "";
        // Host names are refused, not looked up. In the rows with an error, the bind and port
        // columns are only fillers.
        QTest::newRow("bad address") << QStringList{"--indi-bind", "focuser.local"} << "" << 0
                                     << "--indi-bind: not an IP address: focuser.local";
        QTest::newRow("bad port") << QStringList{"--indi-port", "-1"} << "" << 0 << "--indi-port: not a port number";
        // clang-format on
    }
    void startFlags()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, bind);
        QFETCH(int, port);
        QFETCH(QString, error);

        QCommandLineParser parser;
        addIndiOptions(parser);
        // The first entry stands for the program name, which the parser skips. Parsing succeeds
        // even for the bad values, since they are refused only when the options are applied.
        QVERIFY(parser.parse(QStringList{"kelto-focuser"} + args));
        // Starts from the built-in defaults, so the row without flags shows that applying none
        // leaves them alone.
        IndiSettings s;
        const auto problem = applyIndiOptions(parser, s);
        QCOMPARE(problem.has_value(), !error.isEmpty());
        if (problem) {
            QVERIFY2(problem->contains(error), qPrintable(*problem));
            return;
        }
        QCOMPARE(s.bindAddress, QHostAddress(bind));
        QCOMPARE(int(s.port), port);
    }
};

QTEST_GUILESS_MAIN(tst_IndiSettings)
#include "tst_IndiSettings.moc"
