// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DriverError.h"
#include "device/Temperature.h"
#include "support/DriverFixture.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

using namespace kelto;
using test::DriverFixture;

// Temperature reading and averaging against the simulator's sensor.
class tst_Temperature : public QObject {
    Q_OBJECT

    // A connected driver that knows its sensor is there.
    static void sensorKnown(DriverFixture &f)
    {
        f.openPort();
        // Set by hand because without this flag a fresh reading sends no query, as
        // noSensorInFahrenheit() shows.
        f.s.g_bCanTemp = true;
        f.s.g_bTempProbe = true;
    }

    // The operator's connect: the cycle runs afterwards.
    static void connectByClick(DriverFixture &f)
    {
        handBoxOf(f.s)->ManualConnect->click();
        QVERIFY(f.serial.IsConnected());
        QVERIFY(f.s.g_oPollTimer->isActive());
    }

    // The commands of one whole round of the cycle's reads: from the end of
    // a position read to the end of the next.
    static QByteArrayList roundOfReads(DriverFixture &f)
    {
        const auto positionRead = [&f] { return f.receivedCommands().contains(QByteArray(":RP")); };
        f.sim.clearReceived();
        // The cycle sleeps for most of a second after its position read.
        if (!QTest::qWaitFor(positionRead, 5000))
            return {"no position read"};
        f.sim.clearReceived();
        if (!QTest::qWaitFor(positionRead, 5000))
            return {"no second position read"};
        return f.receivedCommands();
    }

private slots:
    void freshReading_data()
    {
        // clang-format off
        QTest::addColumn<double>("celsius");
        QTest::addColumn<bool>("centigrade");
        QTest::addColumn<double>("average");
        QTest::addColumn<QString>("shown");
        QTest::newRow("21.5 C") << 21.5 << true << 21.5 << "21.5";
        // 21.5 * 1.8 + 32 = 70.7; the average is kept in the chosen unit, not only shown in it.
        QTest::newRow("21.5 C in F") << 21.5 << false << 70.7 << "70.7";
        QTest::newRow("-5.2 C") << -5.2 << true << -5.2 << "-5.2";
        // clang-format on
    }

    void freshReading()
    {
        QFETCH(double, celsius);
        QFETCH(bool, centigrade);
        DriverFixture f;
        f.sim.setTemperature(celsius);
        sensorKnown(f);
        f.s.g_bCentigrade = centigrade;
        f.s.g_dTempAvgSize = 3;
        // Starts in the middle of the block, so the index of 1 expected below proves that the
        // block was restarted.
        f.s.g_lTempIndex = 2;
        ReadTemperature(f.s);
        QFETCH(double, average);
        QCOMPARE(f.s.g_dTempAvg, average);
        // Samples count from 1. The single reading fills the whole block, so no older value can
        // enter the next average.
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(f.s.g_dTempSamples[i], average);
        QCOMPARE(f.s.g_dLastCompTemp, average);
        QCOMPARE(f.s.g_lTempIndex, 1);
        QTEST(handBoxOf(f.s)->TempTF->text(), "shown");
        QCOMPARE(setupDialogOf(f.s)->TempCur(), average);
        QCOMPARE(f.receivedCommands(), QByteArrayList{":RT"});
    }

    void noSensorInFahrenheit()
    {
        DriverFixture f(2, {"--no-sensor"});
        f.openPort();
        f.s.g_bCentigrade = false;
        ReadTemperature(f.s);
        // The value for "no sensor" is -88.8, and it is converted like a reading: -88.8 * 1.8 + 32
        // = -127.84.
        QCOMPARE(f.s.g_dTempAvg, -127.84);
        QCOMPARE(handBoxOf(f.s)->TempTF->text(), QString("--.-"));
        QVERIFY(f.receivedCommands().isEmpty()); // no sensor known, nothing asked
    }

    void portClosedGivesNoReading()
    {
        DriverFixture f;
        ReadTemperature(f.s);
        // A closed port gives -99.9, distinct from the -88.8 that stands for a missing sensor.
        QCOMPARE(f.s.g_dTempAvg, -99.9);
        QVERIFY(!f.s.g_oPollTimer->isActive());
    }

    void readTemperatureKeepsTheTimerAsItWas()
    {
        DriverFixture f;
        sensorKnown(f);
        // Started here so that a reading which pauses the timer has to start it again;
        // portClosedGivesNoReading() covers the opposite case.
        f.s.g_oPollTimer->start();
        ReadTemperature(f.s);
        QVERIFY(f.s.g_oPollTimer->isActive());
    }

    void blockAverage()
    {
        DriverFixture f(2, {"--temp", "10"});
        sensorKnown(f);
        f.s.g_dTempAvgSize = 5;
        // Fills all five samples with 10 and sets the index to 1, which gives the steps below a
        // known start.
        ReadTemperature(f.s);
        const double readings[] = {11, 12, 13, 14, 15, 20};
        QList<double> averages;
        for (double t : readings) {
            f.sim.setTemperature(t);
            QVERIFY(TemperatureStep(f.s));
            averages << f.s.g_dTempAvg;
        }
        // Fixed until the fifth step, then the mean of the five readings.
        QCOMPARE(averages, (QList<double>{10, 10, 10, 10, 13, 13}));
        // The fifth step closed the block with (11 + 12 + 13 + 14 + 15) / 5 = 13 and put the index
        // back to 1. The sixth reading, 20, opens the next block, so it moves the index to 2 but
        // not the average.
        QCOMPARE(f.s.g_lTempIndex, 2);
        QCOMPARE(handBoxOf(f.s)->TempTF->text(), QString("13.0"));
    }

    void secondModelShowsLastCompensationTemperature()
    {
        DriverFixture f(2);
        sensorKnown(f);
        f.sim.command("comp last 215");
        QVERIFY(TemperatureStep(f.s));
        QCOMPARE(handBoxOf(f.s)->Last_Comp_Temp->text(), QString("21.5"));
        QCOMPARE(f.receivedCommands(), (QByteArrayList{":RT", ":RI"}));

        f.sim.command("answer RI silent");
        QVERIFY(TemperatureStep(f.s));
        QCOMPARE(handBoxOf(f.s)->Last_Comp_Temp->text(), QString("????"));
        QVERIFY(f.serial.IsConnected());
    }

    // What the running cycle asks the device in each of its rounds of reads
    // (once a second): the device's own compensation temperature only while
    // the panel's Seconds/avg field is in use, which it is not on a first
    // model or while the driver's own compensation is allowed.
    void pollTraffic_data()
    {
        // clang-format off
        QTest::addColumn<QList<int>>("models"); // connected one after the other, the last one kept
        QTest::addColumn<bool>("allow");
        QTest::addColumn<QByteArrayList>("round");
        const QByteArrayList withComp{":RT", ":RI", ":RP"};
        const QByteArrayList without{":RT", ":RP"};
        QTest::newRow("model 1") << QList<int>{1} << false << without;
        QTest::newRow("model 2") << QList<int>{2} << false << withComp;
        QTest::newRow("model 2, allow box ticked") << QList<int>{2} << true << without;
        QTest::newRow("model 2 after a model 1") << QList<int>{1, 2} << false << withComp;
        // clang-format on
    }
    void pollTraffic()
    {
        QFETCH(QList<int>, models);
        QFETCH(bool, allow);
        QFETCH(QByteArrayList, round);
        DriverFixture f(models.first(), {"--temp", "12.5"});
        frmHandBoxT &hb = *handBoxOf(f.s);
        for (qsizetype i = 0; i < models.size(); ++i) {
            if (i > 0) {
                // The controller is unplugged and the other one plugged in.
                f.sim.closePort();
                QTRY_VERIFY_WITH_TIMEOUT(!f.serial.IsConnected(), 5000);
                f.portMap.setDevicePath(2, f.sim.reopenPort());
                f.messages.clear();
            }
            f.sim.setModel(models[i]);
            connectByClick(f);
        }
        if (allow) {
            QVERIFY(hb.AllowTempCompCB->isEnabled());
            QTest::mouseClick(hb.AllowTempCompCB, Qt::LeftButton, {}, QPoint(4, hb.AllowTempCompCB->height() / 2));
            QVERIFY(hb.AllowTempCompCB->isChecked());
            // The fresh reading the click asks for comes 1.1 s later.
            QTest::qWait(1300);
        }

        QCOMPARE(roundOfReads(f), round);
        QCOMPARE(f.messages.texts, QStringList());
    }

    void sensorLostAndFoundAgain()
    {
        DriverFixture f;
        sensorKnown(f);
        f.sim.setSensor(false);
        // False marks the step on which a known sensor disappears. The average changes at once,
        // without waiting for the block to fill.
        QVERIFY(!TemperatureStep(f.s));
        QCOMPARE(f.s.g_dTempAvg, -99.9);
        QVERIFY(!f.s.g_bCanTemp);
        QVERIFY(!handBoxOf(f.s)->TempCompCB->isChecked());
        QVERIFY(!setupDialogOf(f.s)->chkCanTemp->isChecked());
        QCOMPARE(handBoxOf(f.s)->TempTF->text(), QString("--.-"));
        // Polling has to go on, or no later step would look for the sensor.
        QVERIFY(f.s.g_oPollTimer->isActive());

        // Still unplugged: looking for it finds nothing.
        QVERIFY(TemperatureStep(f.s));
        QCOMPARE(f.s.g_dTempAvg, -88.8);

        f.sim.setTemperature(18.0);
        f.sim.setSensor(true);
        QVERIFY(TemperatureStep(f.s));
        QVERIFY(f.s.g_bCanTemp);
        QVERIFY(handBoxOf(f.s)->TempCompCB->isChecked());
        QVERIFY(setupDialogOf(f.s)->chkCanTemp->isChecked());
        // The first reading after the sensor returns replaces the average outright, so -88.8 is
        // not blended into it.
        QCOMPARE(f.s.g_dTempAvg, 18.0);
    }

    void portClosedWhileSensorKnown()
    {
        DriverFixture f;
        f.s.g_bCanTemp = true;
        f.s.g_bCentigrade = false;
        // With a block of two and the index at 1, two steps complete the block and the average is
        // worked out anew.
        f.s.g_dTempAvgSize = 2;
        f.s.g_lTempIndex = 1;
        QVERIFY(TemperatureStep(f.s));
        QVERIFY(TemperatureStep(f.s));
        // Both samples hold the closed-port value converted to Fahrenheit, -99.9 * 1.8 + 32 =
        // -147.82, shown with one decimal as -147.8.
        QCOMPARE(f.s.g_dTempAvg, -99.9 * 1.8 + 32);
        QCOMPARE(handBoxOf(f.s)->TempTF->text(), QString("-147.8"));
    }

    void failures_data()
    {
        // clang-format off
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("fresh");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("connectBoxReleased");
        // Every failure that loses the link frees the connect box.
        QTest::newRow("fresh reading") << true << true << "Could not open ZEPRA KELTO serial on Comm Port = 2" << true;
        // "Temp0" and "Temp1" in the messages tell whether the step was reading a known sensor or
        // searching for one.
        QTest::newRow("step, sensor known") << true << false
                                            << "Could not read Temp0 ZEPRA KELTO serial on Comm Port = 2" << true;
        QTest::newRow("step, looking for one") << false << false
                                               << "Could not read Temp1 ZEPRA KELTO serial on Comm Port = 2" << true;
        // clang-format on
    }

    void failures()
    {
        QFETCH(bool, known);
        QFETCH(bool, fresh);
        DriverFixture f;
        f.openPort();
        f.s.g_bCanTemp = known;
        // Silenced only after the port is open, so the failure comes from the reading and not from
        // the opening.
        f.sim.setSilent(true);
        try {
            if (fresh)
                ReadTemperature(f.s);
            else
                TemperatureStep(f.s);
            // Reached only if nothing was thrown; QFAIL then leaves the test before the checks
            // below.
            QFAIL("the failure was not passed on");
        } catch (const DriverError &) {
        }
        QFETCH(QString, message);
        QCOMPARE(f.messages.texts, QStringList{message});
        QVERIFY(!f.serial.IsConnected());
        QFETCH(bool, connectBoxReleased);
        // Released means both unticked and enabled, hence the negation here and the plain
        // comparison on the next line.
        QCOMPARE(!handBoxOf(f.s)->ManualConnect->isChecked(), connectBoxReleased);
        QCOMPARE(handBoxOf(f.s)->ManualConnect->isEnabled(), connectBoxReleased);
    }

    // A fresh reading that is no temperature leaves the average as it was
    // and gives the poll timer back as it found it.
    void freshReadingThatIsNotANumber()
    {
        DriverFixture f;
        sensorKnown(f);
        const double before = f.s.g_dTempAvg;
        f.s.g_oPollTimer->start();
        f.sim.command("answer RT abcd");
        ReadTemperature(f.s);
        QCOMPARE(f.s.g_dTempAvg, before);
        QVERIFY(f.s.g_oPollTimer->isActive());
        // An answer that cannot be read gives one message but keeps the link, unlike no answer at
        // all. Only the number of messages is checked, not the wording.
        QCOMPARE(f.messages.texts.size(), 1);
        QVERIFY(f.serial.IsConnected());
    }
};

QTEST_MAIN(tst_Temperature)
#include "tst_Temperature.moc"
