// SPDX-License-Identifier: GPL-3.0-or-later
// The program as a whole, as an operator or a service manager meets it:
// start-up that stops, one driver per settings folder, signals, the exit
// save, hand edits while it runs and the end of a client-started process.

#include "core/DriverState.h"
#include "platform/ProfileStore.h"
#include "support/DriverProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace kelto;
using test::DriverProcess;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The stored text of a key of the driver's own section (or of a subkey).
QString stored(const QString &settingsFolder, const QString &name, const QString &subkey = QString())
{
    ProfileStore store(settingsFolder);
    store.load();
    return store.Read(DriverId, name, subkey);
}

// Changes keys of the driver's own section (or of one of its subkeys) in
// the file as an editor would: the file rewritten as a whole.
void editByHand(const QString &file, const QMap<QString, QString> &values, const QString &subkey = QString())
{
    QJsonObject root = QJsonDocument::fromJson(fileBytes(file)).object();
    QJsonObject driver = root.value(DriverId).toObject();
    QJsonObject section = driver.value(subkey).toObject();
    for (auto v = values.begin(); v != values.end(); ++v)
        section.insert(v.key(), v.value());
    driver.insert(subkey, section);
    root.insert(DriverId, driver);
    writeBytes(file, QJsonDocument(root).toJson());
}

} // namespace

class tst_DriverProcess : public QObject {
    Q_OBJECT

    // A settings folder as a completed first start and exit leave it.
    void firstRun(const QString &configHome)
    {
        DriverProcess driver(configHome);
        QVERIFY(driver.start());
        QVERIFY2(driver.waitReady(), qPrintable(driver.log()));
        driver.terminate();
        QVERIFY(driver.waitFinished());
    }

private slots:
    // Start-up that cannot go on stops with one clear message naming the
    // file, leaves the file as it was and does not store the run's port
    // mappings.
    void startUpStops_data()
    {
        // clang-format off
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("value that does not convert") << "value" << "\"Absolute\" holds \"sideways\"";
        QTest::newRow("FIFO") << "fifo" << "not a regular file";
        QTest::newRow("link to /dev/zero") << "zero" << "not a regular file";
        // clang-format on
    }

    void startUpStops()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QTemporaryDir home;
        DriverProcess driver(home.path(), {QStringLiteral("--port-map"), QStringLiteral("3=/dev/ttyACM7")});
        QVERIFY(QDir().mkpath(driver.settingsFolder()));
        const QByteArray file = QFile::encodeName(driver.settingsFile());
        if (kind == "value")
            writeBytes(driver.settingsFile(),
                       R"({"ZEPRA_KELTO.Focuser": {"": {"RegVer": "6.0.5", "Absolute": "sideways"}}})");
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(file.constData(), 0600), 0);
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), driver.settingsFile()));
        const QByteArray before = kind == "value" ? fileBytes(driver.settingsFile()) : QByteArray();

        QVERIFY(driver.start());
        QVERIFY(driver.waitFinished());
        QVERIFY(driver.exitCode() != 0);
        const QString log = driver.log();
        QCOMPARE(log.count(expected), 1);
        QVERIFY2(log.contains(driver.settingsFile()), qPrintable(log));
        QVERIFY2(!log.contains(".."), qPrintable(log));
        QVERIFY(!log.contains("kelto-focuser ready"));
        if (kind == "value")
            QCOMPARE(fileBytes(driver.settingsFile()), before);
        else
            QCOMPARE(QFileInfo(driver.settingsFile()).isSymLink(), kind == "zero");
    }

    // Values that earlier versions of the driver stored load as the
    // defaults the driver can repair them to, stored so in start-up's one
    // settings write and named once in the log; values no version stored
    // still stop start-up with the file as it was.
    void storedValuesStartUpRepairs_data()
    {
        // clang-format off
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("subkey");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<QString>("storedAfter");

        const QString capabilities = CapabilitiesSubkey;
        QTest::newRow("ManMaxStep -5") << "ManMaxStep" << QString() << "-5" << true << "5";
        QTest::newRow("ManMaxStep 0") << "ManMaxStep" << QString() << "0" << true << "5";
        QTest::newRow("ManMaxStep 1000") << "ManMaxStep" << QString() << "1000" << true << "5";
        QTest::newRow("ManMaxStep 5") << "ManMaxStep" << QString() << "5" << true << "5";
        QTest::newRow("MaxStep 0") << "MaxStep" << QString() << "0" << true << "36000";
        QTest::newRow("MaxStep -40") << "MaxStep" << QString() << "-40" << true << "36000";
        QTest::newRow("TempAvgCnt 0") << "TempAvgCnt" << capabilities << "0" << false << "0";
        QTest::newRow("TempAvgCnt 301") << "TempAvgCnt" << capabilities << "301" << false << "301";
        // clang-format on
    }
    void storedValuesStartUpRepairs()
    {
        QFETCH(QString, key);
        QFETCH(QString, subkey);
        QFETCH(QString, text);
        QFETCH(bool, starts);
        QFETCH(QString, storedAfter);
        QTemporaryDir home;
        firstRun(home.path());
        DriverProcess driver(home.path());
        editByHand(driver.settingsFile(), {{key, text}}, subkey);
        const QByteArray before = fileBytes(driver.settingsFile());

        QVERIFY(driver.start());
        const QString shownKey = subkey.isEmpty() ? key : subkey + u'\\' + key;
        const QString named = QStringLiteral("\"%1\" holds \"%2\"").arg(shownKey, text);
        if (!starts) {
            QVERIFY(driver.waitFinished());
            QCOMPARE(driver.exitCode(), 1);
            QCOMPARE(driver.log().count(named), 1);
            QVERIFY2(driver.log().contains(driver.settingsFile()), qPrintable(driver.log()));
            QCOMPARE(fileBytes(driver.settingsFile()), before);
            return;
        }
        QVERIFY2(driver.waitReady(), qPrintable(driver.log()));
        // Start-up has written its one batch: the repair is stored already.
        QCOMPARE(stored(driver.settingsFolder(), key, subkey), storedAfter);
        const QStringList lines = driver.log().split(u'\n');
        const QStringList repairLines = lines.filter(named);
        QCOMPARE(repairLines.size(), text == storedAfter ? 0 : 1);
        if (!repairLines.isEmpty()) {
            QVERIFY2(repairLines.first().contains(driver.settingsFile()), qPrintable(repairLines.first()));
            QVERIFY2(repairLines.first().contains(QStringLiteral("its default, ") + storedAfter),
                     qPrintable(repairLines.first()));
        }
        driver.terminate();
        QVERIFY(driver.waitFinished());
        QCOMPARE(driver.exitCode(), 0);
        QCOMPARE(stored(driver.settingsFolder(), key, subkey), storedAfter);
    }

    // Without a display nobody places the window: the exit save keeps the
    // place start-up loaded (an edge off the screen moved to 100), also
    // where the stand-in screen is too small to show it.
    void headlessExitKeepsTheWindowPlace_data()
    {
        // clang-format off
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("leftAfter");
        QTest::addColumn<QString>("topAfter");
        QTest::newRow("on the stand-in screen") << "300" << "200" << "300" << "200";
        QTest::newRow("beyond the stand-in screen") << "2500" << "1400" << "2500" << "1400";
        QTest::newRow("left of every screen") << "-20" << "1400" << "100" << "1400";
        // clang-format on
    }
    void headlessExitKeepsTheWindowPlace()
    {
        QFETCH(QString, left);
        QFETCH(QString, top);
        QTemporaryDir home;
        firstRun(home.path());
        DriverProcess driver(home.path());
        editByHand(driver.settingsFile(), {{"Left", left}, {"Top", top}});
        QVERIFY(driver.start());
        QVERIFY2(driver.waitReady(), qPrintable(driver.log()));
        driver.terminate();
        QVERIFY(driver.waitFinished());
        QCOMPARE(driver.exitCode(), 0);
        QTEST(stored(driver.settingsFolder(), "Left"), "leftAfter");
        QTEST(stored(driver.settingsFolder(), "Top"), "topAfter");
    }

    // SIGTERM closes the driver as the close box does: the exit save, a
    // clean exit, and the run's port mapping kept.
    void sigtermSavesAndExits()
    {
        QTemporaryDir home;
        DriverProcess driver(home.path(), {QStringLiteral("--port-map"), QStringLiteral("3=/dev/ttyACM7")});
        QVERIFY(driver.start());
        QVERIFY2(driver.waitReady(), qPrintable(driver.log()));
        driver.terminate();
        QVERIFY(driver.waitFinished());
        QVERIFY(driver.exitedNormally());
        QCOMPARE(driver.exitCode(), 0);
        QCOMPARE(stored(driver.settingsFolder(), "Left"), QString("100"));
        QCOMPARE(stored(driver.settingsFolder(), "Position"), QString("20000"));
        ProfileStore store(driver.settingsFolder());
        QCOMPARE(store.Read("kelto-focuser.platform", "COM3", "PortMap"), QString("/dev/ttyACM7"));
    }

    // A second driver on the same settings is refused and names the first;
    // the first goes on, and once it is killed the lock is gone with it.
    void secondDriverOnTheSameSettingsIsRefused()
    {
        QTemporaryDir home;
        DriverProcess first(home.path());
        QVERIFY(first.start());
        QVERIFY2(first.waitReady(), qPrintable(first.log()));
        const QByteArray before = fileBytes(first.settingsFile());

        DriverProcess second(home.path());
        QVERIFY(second.start());
        QVERIFY(second.waitFinished());
        QVERIFY(second.exitCode() != 0);
        const QString refusal = second.log();
        QVERIFY2(refusal.contains(QStringLiteral("PID %1").arg(first.pid())) &&
                     refusal.contains(first.settingsFolder()),
                 qPrintable(refusal));
        QCOMPARE(refusal.count("already running"), 1);
        QVERIFY(first.running());
        QCOMPARE(fileBytes(first.settingsFile()), before);

        first.kill();
        DriverProcess third(home.path());
        QVERIFY(third.start());
        QVERIFY2(third.waitReady(), qPrintable(third.log()));
    }

    // A hand edit made while the driver runs survives the driver's next
    // write of its own keys (here the exit save); one that leaves the file
    // broken is left as it is, and the log says so once.
    void handEditWhileRunning_data()
    {
        // clang-format off
        QTest::addColumn<bool>("broken");
        QTest::newRow("edit that parses") << false;
        QTest::newRow("edit left broken") << true;
        // clang-format on
    }

    void handEditWhileRunning()
    {
        QFETCH(bool, broken);
        QTemporaryDir home;
        DriverProcess driver(home.path());
        QVERIFY(driver.start());
        QVERIFY2(driver.waitReady(), qPrintable(driver.log()));
        editByHand(driver.settingsFile(), {{"MaxStep", "30000"}, {"Left", "250"}});
        const QByteArray edited = fileBytes(driver.settingsFile());
        if (broken)
            writeBytes(driver.settingsFile(), edited.left(edited.size() / 2));
        const QByteArray before = fileBytes(driver.settingsFile());
        driver.terminate();
        QVERIFY(driver.waitFinished());
        QCOMPARE(driver.exitCode(), 0);
        if (broken) {
            QCOMPARE(fileBytes(driver.settingsFile()), before);
            QCOMPARE(driver.log().count("is left as it is"), 1);
        } else {
            QCOMPARE(stored(driver.settingsFolder(), "MaxStep"), QString("30000"));
            QCOMPARE(stored(driver.settingsFolder(), "Left"), QString("100"));
        }
    }

    // The exit save that the disk refuses is told in the log, once; the
    // driver still ends cleanly.
    void failedExitSaveIsLogged()
    {
        QTemporaryDir home;
        firstRun(home.path());
        DriverProcess driver(home.path());
        // Absolute, with a stored position beyond the maximum: start-up
        // changes nothing on disk, the exit save writes the clamped one.
        editByHand(driver.settingsFile(), {{"Absolute", "True"}, {"MaxStep", "1000"}, {"Position", "5000"}});
        const rlim_t size = rlim_t(fileBytes(driver.settingsFile()).size());
        driver.setChildSetup([size] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{size / 2, size / 2};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        QVERIFY(driver.start());
        QVERIFY2(driver.waitReady(), qPrintable(driver.log()));
        driver.terminate();
        QVERIFY(driver.waitFinished());
        QCOMPARE(driver.exitCode(), 0);
        const QString log = driver.log();
        QCOMPARE(log.count("could not be saved on exit"), 1);
        QVERIFY2(log.contains(driver.settingsFile()), qPrintable(log));
        QCOMPARE(stored(driver.settingsFolder(), "Position"), QString("5000"));
    }

    // A process started for clients ends with its last client's
    // disconnect, after answering it and saving the settings.
    void lastClientsDisconnectIsAnswered()
    {
        QTemporaryDir home;
        DriverProcess driver(home.path(), {QStringLiteral("--embedding")});
        QVERIFY(driver.start());
        QVERIFY2(driver.waitReady(), qPrintable(driver.log()));
        const quint16 port = driver.alpacaPort().value_or(0);
        QVERIFY(test::alpacaRequest(port, "GET", "connected", "ClientID=4").contains("\"ErrorNumber\":0"));
        const QByteArray answer = test::alpacaRequest(port, "PUT", "connected", "Connected=false&ClientID=4");
        QVERIFY2(answer.startsWith("HTTP/1.1 200") && answer.contains("\"ErrorNumber\":0"), answer.constData());
        QVERIFY(driver.waitFinished());
        QCOMPARE(driver.exitCode(), 0);
        QCOMPARE(stored(driver.settingsFolder(), "Position"), QString("20000"));
    }
};

QTEST_GUILESS_MAIN(tst_DriverProcess)
#include "tst_DriverProcess.moc"
