// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/AlpacaOptions.h"
#include "alpaca/AlpacaSettings.h"
#include "core/DriverState.h"
#include "platform/ProfileStore.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace kelto;
using namespace kelto::alpaca;

// The network interface's settings on a real store in a temporary folder,
// and the start flags over them.
class tst_AlpacaSettings : public QObject {
    Q_OBJECT

    // The section as the file on disk holds it.
    static QJsonObject storedSection(const QString &dir)
    {
        // The file is read directly instead of through ProfileStore, so the comparison shows what
        // reached the disk. A file that cannot be opened gives an empty object, which fails the
        // comparison.
        QFile f(dir + "/profile.json");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // A missing level or unreadable JSON turns into an empty object at that step, so a file
        // without this section gives an empty object too.
        return QJsonDocument::fromJson(f.readAll()).object()[PlatformDriverId].toObject()[AlpacaSubkey].toObject();
    }

private slots:
    // Loading from an empty store does two things that are both checked here: it returns the
    // defaults, and it writes them to the file as text, the port and the flag included.
    void defaultsAreLoopbackAndWrittenForTheOperator()
    {
        // The folder is declared before the store because locals are destroyed in reverse order:
        // the store is gone before its folder is removed.
        QTemporaryDir dir;
        ProfileStore store(dir.path());
        QStringList warnings;
        const AlpacaSettings s = loadAlpacaSettings(store, warnings);
        QVERIFY(warnings.isEmpty());
        QCOMPARE(s.bindAddress, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(s.port, quint16(11111));
        QCOMPARE(s.discoveryPort, quint16(32227));
        QVERIFY(s.allowedHosts.isEmpty());
        QVERIFY(!s.allowRemoteSetup);
        // The whole section is compared, so an extra key fails as well as a missing one. The store
        // is still open at this point, so the load must have written the file by the time it
        // returns.
        QCOMPARE(storedSection(dir.path()), (QJsonObject{{"BindAddress", "127.0.0.1"},
                                                         {"Port", "11111"},
                                                         {"DiscoveryPort", "32227"},
                                                         {"AllowedHosts", ""},
                                                         {"AllowRemoteSetup", "False"}}));
        // Apart from the driver's own keys.
        QVERIFY(store.Read(DriverId, "BindAddress").isEmpty());
    }

    void storedValues_data()
    {
        // clang-format off
        QTest::addColumn<QString>("bind");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("expectedBind");
        QTest::addColumn<int>("expectedPort");
        QTest::addColumn<QStringList>("warned"); // the texts the warnings name

        // Port 0 is the low end of the range and is taken as it stands, without a warning.
        QTest::newRow("all interfaces") << "0.0.0.0"
                                        << "0"
                                        << "0.0.0.0" << 0 << QStringList{};
        QTest::newRow("ipv6 loopback") << "::1"
                                       << "8080"
                                       << "::1" << 8080 << QStringList{};
        // 65535 is the highest port that fits 16 bits. The blanks are dropped for the converted
        // value only; the stored text must keep them.
        QTest::newRow("blanks around") << " 192.168.1.5 "
                                       << " 65535 "
                                       << "192.168.1.5" << 65535 << QStringList{};
        // A name is not looked up, even one that usually means this very machine. The resulting
        // address would look the same either way, so it is the expected warning that shows the
        // fallback.
        QTest::newRow("host name") << "localhost"
                                   << "11111"
                                   << "127.0.0.1" << 11111 << QStringList{"localhost"};
        // One past the highest port. Cut to 16 bits it would become 0, which is a valid port, so
        // expecting 11111 tells the fallback from a wrapped number.
        QTest::newRow("port too big") << "127.0.0.1"
                                      << "65536"
                                      << "127.0.0.1" << 11111 << QStringList{"65536"};
        // Cut to 16 bits, -1 would become 65535; the default is expected instead.
        QTest::newRow("port negative") << "127.0.0.1"
                                       << "-1"
                                       << "127.0.0.1" << 11111 << QStringList{"-1"};
        // Each bad value gets a warning of its own, so two are expected here.
        QTest::newRow("both bad") << "300.1.1.1"
                                  << "http"
                                  << "127.0.0.1" << 11111 << QStringList{"300.1.1.1", "http"};
        // clang-format on
    }

    // A stored text that does not convert falls back to the default with a
    // warning, and stays in the file as the operator wrote it.
    void storedValues()
    {
        QFETCH(QString, bind);
        QFETCH(QString, port);
        QFETCH(QString, expectedBind);
        QFETCH(int, expectedPort);
        QFETCH(QStringList, warned);

        QTemporaryDir dir;
        {
            // The inner block ends this store's life before another one opens the same folder, so
            // the load works on what was really saved.
            ProfileStore store(dir.path());
            store.Write(PlatformDriverId, "BindAddress", bind, AlpacaSubkey);
            store.Write(PlatformDriverId, "Port", port, AlpacaSubkey);
        }
        ProfileStore store(dir.path());
        QStringList w;
        const AlpacaSettings s = loadAlpacaSettings(store, w);
        QCOMPARE(s.bindAddress, QHostAddress(expectedBind));
        QCOMPARE(int(s.port), expectedPort);
        // One warning for each text the row names, and none for a row that names none.
        QCOMPARE(w.size(), warned.size());
        // The text is searched with its quotes, so a longer number that merely contains it does
        // not count as a match.
        for (const QString &text : warned)
            QVERIFY2(w.join('\n').contains('"' + text + '"'), qPrintable(w.join('\n')));
        // Loading fills in missing keys but must not replace a bad value: both texts are read back
        // exactly as written, blanks included.
        QCOMPARE(store.Read(PlatformDriverId, "BindAddress", AlpacaSubkey), bind);
        QCOMPARE(store.Read(PlatformDriverId, "Port", AlpacaSubkey), port);
    }

    void allowedHosts_data()
    {
        // clang-format off
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("warned");

        QTest::newRow("none") << "" << QStringList{} << false;
        QTest::newRow("two, with blanks") << " observatory.lan , telescope-pc "
                                          << QStringList{"observatory.lan", "telescope-pc"} << false;
        // The text splits into four pieces, "a.lan", "", "b" and "". The empty ones are dropped
        // without a warning.
        QTest::newRow("empty pieces") << "a.lan,,b," << QStringList{"a.lan", "b"} << false;
        QTest::newRow("a URL") << "http://evil.example/" << QStringList{} << true;
        // An entry is a bare host name. With a port attached it is not one, so the list ends up
        // empty.
        QTest::newRow("a name with a port") << "observatory.lan:11111" << QStringList{} << true;
        QTest::newRow("a wildcard") << "*" << QStringList{} << true;
        // clang-format on
    }

    // The names beyond this machine's own that requests may carry; a list
    // with anything that is not a host name in it lets no extra name in.
    void allowedHosts()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, expected);
        QFETCH(bool, warned);

        QTemporaryDir dir;
        ProfileStore store(dir.path());
        store.Write(PlatformDriverId, "AllowedHosts", stored, AlpacaSubkey);
        QStringList w;
        const AlpacaSettings s = loadAlpacaSettings(store, w);
        // The comparison covers the order too: names come out in the order they were stored.
        QCOMPARE(s.allowedHosts, expected);
        QCOMPARE(!w.isEmpty(), warned);
        if (warned)
            QVERIFY2(w.join('\n').contains("AllowedHosts"), qPrintable(w.join('\n')));
        QCOMPARE(store.Read(PlatformDriverId, "AllowedHosts", AlpacaSubkey), stored);
    }

    void allowRemoteSetup_data()
    {
        // clang-format off
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("warned");

        QTest::newRow("True") << "True" << true << false;
        // The default is written as "False", but case does not matter when it is read back, so
        // this row expects no warning.
        QTest::newRow("false in lower case") << "false" << false << false;
        // Text that is neither true nor false counts as a refusal, and the warning tells the
        // operator that it was not understood.
        QTest::newRow("not a flag") << "yes please" << false << true;
        // clang-format on
    }

    // Other computers may change the setup only when the operator says so;
    // anything but a clear yes keeps them out.
    void allowRemoteSetup()
    {
        QFETCH(QString, stored);
        QFETCH(bool, allowed);
        QFETCH(bool, warned);

        QTemporaryDir dir;
        ProfileStore store(dir.path());
        store.Write(PlatformDriverId, "AllowRemoteSetup", stored, AlpacaSubkey);
        QStringList w;
        QCOMPARE(loadAlpacaSettings(store, w).allowRemoteSetup, allowed);
        QCOMPARE(!w.isEmpty(), warned);
        QCOMPARE(store.Read(PlatformDriverId, "AllowRemoteSetup", AlpacaSubkey), stored);
    }

    void uniqueIdIsMadeOnce()
    {
        QTemporaryDir dir;
        QStringList warnings;
        QString first;
        {
            // The first store is closed before the folder is opened again, so an equal ID can only
            // come from what was saved.
            ProfileStore store(dir.path());
            first = alpacaUniqueId(store, warnings);
        }
        ProfileStore reopened(dir.path());
        QCOMPARE(alpacaUniqueId(reopened, warnings), first);
        QVERIFY(!first.isEmpty());
        QVERIFY(warnings.isEmpty());

        // A second, empty folder must give a different ID, which rules out a constant shared by
        // all installations.
        QTemporaryDir other;
        ProfileStore otherStore(other.path());
        QVERIFY(alpacaUniqueId(otherStore, warnings) != first);
    }

    // A store that cannot be read keeps its file: the ID is for this run only.
    void uniqueIdWithABrokenStore()
    {
        QTemporaryDir dir;
        QFile f(dir.path() + "/profile.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
        // Closing flushes the text to disk before the store opens the folder, and lets the same
        // QFile be opened for reading further down.
        f.close();
        ProfileStore store(dir.path());
        QStringList warnings;
        QVERIFY(!alpacaUniqueId(store, warnings).isEmpty());
        // Exactly one warning is expected, and the bytes must be unchanged afterwards: an ID saved
        // into this file would destroy what the operator could still repair by hand.
        QCOMPARE(warnings.size(), 1);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("{ not json"));

        // The settings come up on their defaults all the same.
        const AlpacaSettings s = loadAlpacaSettings(store, warnings);
        QCOMPARE(s.bindAddress, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(s.port, quint16(11111));
    }

    void startFlags_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("bind");
        QTest::addColumn<int>("port");
        // Rows with ok false leave the address and port as fillers, since the test returns before
        // comparing them.
        QTest::addColumn<QString>("named"); // what the error names

        QTest::newRow("none") << QStringList{} << true << "127.0.0.1" << 11111 << "";
        QTest::newRow("free port") << QStringList{"--alpaca-port", "0"} << true << "127.0.0.1" << 0 << "";
        // Covers both spellings the parser takes: the value as the next argument, and joined with
        // an equals sign.
        QTest::newRow("all interfaces") << QStringList{"--alpaca-bind", "0.0.0.0", "--alpaca-port=8000"} << true
                                        << "0.0.0.0" << 8000 << "";
        QTest::newRow("ipv6 any") << QStringList{"--alpaca-bind", "::"} << true << "::" << 11111 << "";
        QTest::newRow("bad address") << QStringList{"--alpaca-bind", "my-host"} << false << "" << 0 << "my-host";
        QTest::newRow("bad port") << QStringList{"--alpaca-port", "99999"} << false << "" << 0 << "99999";
        // There is no value to quote in this case, so the error has to name the option itself.
        QTest::newRow("empty port") << QStringList{"--alpaca-port="} << false << "" << 0 << "--alpaca-port";
        // clang-format on
    }

    void startFlags()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        QFETCH(QString, bind);
        QFETCH(int, port);
        QFETCH(QString, named);

        QCommandLineParser parser;
        addAlpacaOptions(parser);
        // QCommandLineParser takes the first entry for the program name. With parse() a bad
        // command line comes back as false, where process() would end the test program.
        QVERIFY(parser.parse(QStringList{"kelto-focuser"} + args));
        AlpacaSettings s;
        const auto error = applyAlpacaOptions(parser, s);
        QCOMPARE(!error.has_value(), ok);
        if (!ok) {
            QVERIFY2(error->contains(named), qPrintable(*error));
            return;
        }
        QCOMPARE(s.bindAddress, QHostAddress(bind));
        QCOMPARE(int(s.port), port);
    }
};

QTEST_GUILESS_MAIN(tst_AlpacaSettings)
#include "tst_AlpacaSettings.moc"
