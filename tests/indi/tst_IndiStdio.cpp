// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DriverState.h"
#include "core/SettingsMigration.h"
#include "platform/ProfileStore.h"
#include "support/DriverProcess.h"
#include "support/SimController.h"
#include "support/StdioDriver.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace kelto;
using namespace kelto::test;

namespace {

// Settings as a fresh installation has them, for an absolute focuser with a
// travel of 20000 steps.
void prepareSettings(const QString &configHome)
{
    ProfileStore store(configHome + QStringLiteral("/kelto-focuser"));
    settings::runMainLadder(store);
    store.Write(DriverId, QStringLiteral("Absolute"), QStringLiteral("True"));
    store.Write(DriverId, QStringLiteral("MaxStep"), QStringLiteral("20000"));
}

QString storedPosition(const QString &configHome)
{
    ProfileStore store(configHome + QStringLiteral("/kelto-focuser"));
    store.load();
    return store.Read(DriverId, QStringLiteral("Position"));
}

const QString Abs = QStringLiteral("ABS_FOCUS_POSITION");
const QString AbsValue = QStringLiteral("FOCUS_ABSOLUTE_POSITION");

} // namespace

// The driver as an INDI server starts it (KStars's local mode): a child
// process that speaks INDI on its standard input and output.  The test
// plays the server's part.
class tst_IndiStdio : public QObject {
    Q_OBJECT

    // Moves the focuser to `target` through the server and returns the
    // index of the request's first answer.
    static qsizetype move(StdioDriver &driver, int target)
    {
        const qsizetype from = driver.elements().size();
        driver.setNumber(Abs, AbsValue, target);
        return from;
    }

private slots:
    // What KStars does through its local server: the properties, a connect,
    // a move, an abort; then the server stops the driver in the middle of a
    // move, and the driver halts the motor, saves where it stopped and ends.
    void drivesTheFocuserThroughItsPipes()
    {
        SimController sim(2);
        QTemporaryDir home;
        prepareSettings(home.path());
        StdioDriver driver(home.path(), {"--port-map", "2=" + sim.devicePath()});
        driver.setEnvironment("INDIDEV", "Focuser of the small refractor");
        QVERIFY(driver.start());

        driver.send("<getProperties version='1.7'/>\n");
        QVERIFY(driver.waitFor([&] { return driver.defined("DRIVER_INFO"); }));
        QVERIFY(driver.defined("CONNECTION"));
        QCOMPARE(driver.value("DRIVER_INFO", "DRIVER_EXEC"), QString("indi_kelto_focuser"));
        QCOMPARE(driver.value("DRIVER_INFO", "DRIVER_INTERFACE"), QString("8"));
        QVERIFY(!driver.defined(Abs));
        for (const indi::XmlElement &e : driver.elements())
            QCOMPARE(e.attribute(u"device"), QString("Focuser of the small refractor"));

        driver.setSwitch("CONNECTION", "CONNECT");
        QVERIFY(driver.waitForState("CONNECTION", "Ok"));
        QCOMPARE(driver.value("CONNECTION", "CONNECT"), QString("On"));
        QVERIFY(driver.waitFor([&] { return driver.defined(Abs) && driver.defined("FOCUS_ABORT_MOTION"); }));

        qsizetype from = move(driver, 3000);
        QVERIFY(driver.waitForState(Abs, "Busy", from));
        QVERIFY(driver.waitForState(Abs, "Ok", from));
        QCOMPARE(driver.value(Abs, AbsValue), QString("3000"));
        QCOMPARE(sim.position(), 3000);

        from = move(driver, 9000);
        QVERIFY(driver.waitForState(Abs, "Busy", from));
        QVERIFY(driver.waitFor([&] { return sim.position() > 3300; }));
        driver.setSwitch("FOCUS_ABORT_MOTION", "ABORT");
        QVERIFY(driver.waitForState(Abs, "Idle", from));
        QVERIFY(driver.waitForState("FOCUS_ABORT_MOTION", "Ok", from));
        sim.waitIdle();
        const qint32 aborted = sim.position();
        QVERIFY2(aborted > 3300 && aborted < 9000, qPrintable(QString::number(aborted)));
        QVERIFY(driver.waitFor([&] { return driver.value(Abs, AbsValue) == QString::number(aborted); }));

        from = move(driver, 15000);
        QVERIFY(driver.waitForState(Abs, "Busy", from));
        QVERIFY(driver.waitFor([&] { return sim.position() > aborted + 300; }));
        driver.closeInput();
        QVERIFY2(driver.waitFinished(), qPrintable(driver.log()));
        QCOMPARE(driver.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(driver.process().exitCode(), 0);
        QVERIFY(!sim.moving());
        const qint32 stopped = sim.position();
        QVERIFY2(stopped > aborted + 300 && stopped < 15000, qPrintable(QString::number(stopped)));
        QCOMPARE(storedPosition(home.path()), QString::number(stopped));
        // Nothing but XML went to the server, every refusal aside.
        QVERIFY(driver.outputWellFormed());
        QVERIFY2(driver.messages().isEmpty(), qPrintable(driver.messages().join('\n')));
        QVERIFY2(!driver.log().contains("listening"), qPrintable(driver.log()));
    }

    // The server lets the driver go while its connect still waits on the
    // device: the driver ends as ever, and the next one it starts connects.
    void letGoDuringTheConnect()
    {
        SimController sim(2);
        QTemporaryDir home;
        prepareSettings(home.path());
        const QStringList args{"--port-map", "2=" + sim.devicePath()};
        {
            StdioDriver driver(home.path(), args);
            QVERIFY(driver.start());
            driver.send("<getProperties version='1.7'/>\n");
            QVERIFY(driver.waitFor([&] { return driver.defined("CONNECTION"); }));
            const qsizetype from = driver.elements().size();
            driver.setSwitch("CONNECTION", "CONNECT");
            QVERIFY(driver.waitForState("CONNECTION", "Busy", from));
            driver.closeInput();
            QVERIFY2(driver.waitFinished(), qPrintable(driver.log()));
            QCOMPARE(driver.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(driver.process().exitCode(), 0);
        }
        StdioDriver next(home.path(), args);
        QVERIFY(next.start());
        next.send("<getProperties version='1.7'/>\n");
        QVERIFY(next.waitFor([&] { return next.defined("CONNECTION"); }));
        next.setSwitch("CONNECTION", "CONNECT");
        QVERIFY2(next.waitForState("CONNECTION", "Ok"), qPrintable(next.log()));
        QVERIFY(next.waitFor([&] { return next.defined(Abs); }));
    }

    // A server started for a desktop's Ekos while the operator's own driver
    // runs on the same settings: the device is there, and its connect tells
    // the clients where the focuser is served.  It stays up, so the server
    // does not start it again and again.
    void standsInWhileAnotherDriverRuns()
    {
        QTemporaryDir home;
        DriverProcess running(home.path());
        QVERIFY(running.start());
        QVERIFY2(running.waitReady(), qPrintable(running.log()));
        const auto port = running.indiPort();
        QVERIFY2(port, qPrintable(running.log()));

        StdioDriver driver(home.path());
        QVERIFY(driver.start());
        driver.send("<getProperties version='1.7'/>\n");
        QVERIFY(driver.waitFor([&] { return driver.defined("DRIVER_INFO"); }));
        QVERIFY(driver.defined("CONNECTION"));
        driver.setSwitch("CONNECTION", "CONNECT");
        QVERIFY(driver.waitForState("CONNECTION", "Alert"));
        const QString told = driver.messages().join('\n');
        QVERIFY2(told.contains(QStringLiteral("PID %1").arg(running.pid())) &&
                     told.contains(QStringLiteral("127.0.0.1:%1").arg(*port)),
                 qPrintable(told));
        for (const indi::XmlElement &e : driver.elements())
            QVERIFY2(e.tag == u"message" || e.attribute(u"name") == u"CONNECTION" ||
                         e.attribute(u"name") == u"DRIVER_INFO",
                     qPrintable(e.attribute(u"name")));

        QTest::qWait(500);
        QCOMPARE(driver.process().state(), QProcess::Running);
        QVERIFY(running.running());
        driver.closeInput();
        QVERIFY(driver.waitFinished());
        QCOMPARE(driver.process().exitCode(), 0);
        QVERIFY(running.running());
    }

    // The network interfaces run only when their flags ask for them, and
    // one that cannot listen costs the server's clients nothing.
    void networkInterfacesOnlyWhenAskedFor_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("logged");

        QTest::newRow("none asked for") << QStringList{}
                                        << QStringList{"Alpaca interface off", "INDI network interface off"};
        QTest::newRow("Alpaca asked for") << QStringList{"--alpaca-port", "0"}
                                          << QStringList{"Alpaca interface listening", "INDI network interface off"};
        QTest::newRow("INDI asked for") << QStringList{"--indi-port", "0"}
                                        << QStringList{"Alpaca interface off", "INDI interface listening"};
        QTest::newRow("INDI port taken")
            << QStringList{"--indi-port", "TAKEN"}
            << QStringList{"INDI interface could not listen", "going on without the INDI interface"};
        QTest::newRow("Alpaca port taken")
            << QStringList{"--alpaca-port", "TAKEN"}
            << QStringList{"Alpaca interface could not listen", "going on without the Alpaca interface"};
        // clang-format on
    }
    void networkInterfacesOnlyWhenAskedFor()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, logged);
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        args.replaceInStrings("TAKEN", QString::number(taken.serverPort()));

        QTemporaryDir home;
        StdioDriver driver(home.path(), args);
        QVERIFY(driver.start());
        driver.send("<getProperties version='1.7'/>\n");
        QVERIFY2(driver.waitFor([&] { return driver.defined("CONNECTION"); }), qPrintable(driver.log()));
        QVERIFY(driver.waitFor([&] { return driver.log().contains("kelto-focuser ready"); }));
        for (const QString &line : logged)
            QVERIFY2(driver.log().contains(line), qPrintable(driver.log()));
        driver.closeInput();
        QVERIFY(driver.waitFinished());
        QCOMPARE(driver.process().exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_IndiStdio)
#include "tst_IndiStdio.moc"
