// A controller that fails in the middle of a connect, a temperature read or
// a setup push, and a sensor that is unplugged and plugged in again (the
// faults of the running cycle's own reads and moves are in MotionFaults).  Each
// fault is switched on through the simulator's control channel while the
// driver sits in its own pauses.  Afterwards the operator has been told,
// the port is closed, clients and the hand box still answer, the stored
// position is the last good one, and a new connect works.

#include "ascom/ClientHost.h"
#include "ascom/Focuser.h"
#include "core/DriverError.h"
#include "device/SerialPort.h"
#include "support/DriverFixture.h"
#include "support/FaultAftermath.h"
#include "ui/frmHandBoxT.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

using namespace kelto;
using namespace kelto::test;

namespace {

const QString CouldNotOpen = QStringLiteral("Could not open ZEPRA KELTO serial on Comm Port = 2");

std::optional<DriverError> attempt(const std::function<void()> &call)
{
    try {
        call();
    } catch (const DriverError &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

class tst_DeviceFaults : public QObject {
    Q_OBJECT

private slots:
    // The connect's settle wait runs from about 1.1 s (after the one
    // temperature read without a sensor) to 3.1 s; the fault starts in it,
    // so the motor parameters and the position read meet it.
    void faultDuringConnect_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("positionReset");

        const QStringList badPosition{
            QStringLiteral("ZEPRA KELTO on Comm Port = 2had bad position data, resetting to +0"),
            QStringLiteral("ZEPRA KELTO on Comm Port = 2position reset to +0, please try again")};
        QTest::newRow("silent") << silent() << badPosition << true;
        QTest::newRow("port gone")
            << unplugged() << QStringList{QStringLiteral("Error Initializing ZEPRA KELTO serial on Comm Port = 2")}
            << false;
    }
    void faultDuringConnect()
    {
        QFETCH(Fault, fault);
        QFETCH(QStringList, messages);
        QFETCH(bool, positionReset);

        DriverFixture f(2, {QStringLiteral("--no-sensor"), QStringLiteral("--position"), QStringLiteral("1500")});
        f.s.g_bAbsolute = true;
        ClientHost host(f.s);
        Focuser &client = *host.create();
        faultAfter(f, 2000, fault);
        const auto error = attempt([&] { client.Connected(true); });

        QCOMPARE(f.messages.texts, messages);
        QVERIFY(!f.serial.IsConnected());
        QVERIFY(!f.s.g_oPollTimer->isActive());
        // The device never told a good position: the one from before stays.
        QCOMPARE(f.storedValue(QStringLiteral("Position")), QStringLiteral("20000"));
        if (positionReset) {
            // A bad answer to the position query is an ordinary end of the
            // connect: the client may try again, the device now counts from 0.
            QVERIFY(!error);
            QVERIFY(!f.s.g_oHandBox->ManualConnect->isChecked());
            QCOMPARE(f.sim.position(), 0);
            checkStillServing(f, client, 20000);
        } else {
            QVERIFY(error);
            QVERIFY(!client.Connected());
            QCOMPARE(f.sim.position(), 1500);
            f.s.g_bLinked = true;
            checkStillServing(f, client, 20000);
            // The connect box is left as the operator's click left it.
            f.s.g_oHandBox->ManualConnect->setChecked(false);
        }
        if (QTest::currentTestFailed())
            return;
        reconnectFromHandBox(f);
    }

    // With a sensor the connect reads the temperature after a 1.1 s wait
    // that starts at once; the fault starts inside that wait.
    void faultDuringConnectTemperatureRead_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::newRow("silent") << silent();
        QTest::newRow("port gone") << unplugged();
    }
    void faultDuringConnectTemperatureRead()
    {
        QFETCH(Fault, fault);
        DriverFixture f(2, {QStringLiteral("--temp"), QStringLiteral("12.5")});
        f.s.g_bAbsolute = true;
        ClientHost host(f.s);
        Focuser &client = *host.create();
        faultAfter(f, 600, fault);
        const auto error = attempt([&] { client.Connected(true); });

        QVERIFY(error);
        QVERIFY(!client.Connected());
        QCOMPARE(f.messages.texts, QStringList{CouldNotOpen});
        QVERIFY(!f.serial.IsConnected());
        QVERIFY(!f.s.g_oPollTimer->isActive());
        QCOMPARE(f.storedValue(QStringLiteral("Position")), QStringLiteral("20000"));
        QVERIFY(!f.sim.received().contains(":CO"));
        f.s.g_bLinked = true;
        checkStillServing(f, client, 20000);
        f.s.g_oHandBox->ManualConnect->setChecked(false);
        if (QTest::currentTestFailed())
            return;
        reconnectFromHandBox(f);
    }

    // A temperature reply that is no number is passed on without a message
    // of its own and leaves the link up; the cycle reports it and goes on.
    void garbageTemperatureKeepsTheLink()
    {
        DriverFixture f(2);
        f.s.g_bCanTemp = f.s.g_bTempProbe = true;
        f.openPort();
        f.ticks(99);
        f.sim.command(QStringLiteral("answer RT abcd"));
        f.ticks();
        QCOMPARE(f.messages.texts.size(), 1);
        QVERIFY(f.messages.texts.first().startsWith(QStringLiteral("Poll cycle error: ")));
        QVERIFY(f.serial.IsConnected());
        QVERIFY(f.s.g_oPollTimer->isActive());
        QVERIFY(!f.s.g_bmoving);
        f.sim.command(QStringLiteral("answer RT off"));
        f.messages.clear();
        f.ticks(100);
        QCOMPARE(f.messages.texts, QStringList());
        QCOMPARE(f.storedValue(QStringLiteral("Position")), QString::number(f.sim.position()));
    }

    // The setup's push reads the temperature first (1.1 s); a fault in that
    // wait ends the push before any setting is sent.  Without a sensor the
    // push goes straight to the writes.
    void faultDuringSetupPush_data()
    {
        QTest::addColumn<bool>("sensor");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("connectBoxFreed");

        QTest::newRow("sensor, silent") << true << silent() << CouldNotOpen << false;
        QTest::newRow("no sensor, port gone")
            << false << unplugged() << QStringLiteral("Error completing setup ZEPRA KELTO serial on Comm Port = 2")
            << true;
    }
    void faultDuringSetupPush()
    {
        QFETCH(bool, sensor);
        QFETCH(Fault, fault);
        QFETCH(QString, message);
        QFETCH(bool, connectBoxFreed);

        DriverFixture f(2, sensor ? QStringList{} : QStringList{QStringLiteral("--no-sensor")});
        f.s.g_bAbsolute = true;
        f.s.g_bLinked = true;
        f.s.g_bCanTemp = f.s.g_bTempProbe = sensor;
        f.openPort();
        f.ticks(); // the start-up's step-rate request is served
        f.sim.clearReceived();
        f.s.g_lStepTime = 77;
        f.s.g_bPushParams = true;
        if (sensor)
            faultAfter(f, 500, fault);
        else
            fault(f);
        f.ticks();

        QCOMPARE(f.messages.texts, QStringList{message});
        QVERIFY(!f.serial.IsConnected());
        QVERIFY(!f.s.g_oPollTimer->isActive());
        QVERIFY(!f.s.g_bPushParams);
        QCOMPARE(!f.s.g_oHandBox->ManualConnect->isChecked(), connectBoxFreed);
        if (sensor) {
            QVERIFY(!f.sim.received().contains(":CO"));
            QCOMPARE(f.s.g_lStepTimeSent, 50);
        }
        QCOMPARE(f.storedValue(QStringLiteral("Position")), QStringLiteral("20000"));
        ClientHost host(f.s);
        checkStillServing(f, *host.create(), 20000);
        f.s.g_oHandBox->ManualConnect->setChecked(false);
        f.s.g_oHandBox->ManualConnect->setEnabled(true);
        if (QTest::currentTestFailed())
            return;
        reconnectFromHandBox(f);
        // The connect sent the changed step time along with the rest.
        QCOMPARE(f.sim.state().value(QStringLiteral("steptime")), QStringLiteral("77"));
    }

    // The running cycle notices an unplugged sensor and a sensor plugged in
    // again, without a message and without losing the link.
    void sensorUnpluggedAndPluggedIn()
    {
        DriverFixture f(2, {QStringLiteral("--temp"), QStringLiteral("14.0")});
        f.s.g_bAbsolute = true;
        f.s.g_bLinked = true;
        f.s.g_bCanTemp = f.s.g_bTempProbe = true;
        f.openPort();
        ClientHost host(f.s);
        Focuser &client = *host.create();
        frmHandBoxT &hb = *f.s.g_oHandBox;
        f.s.g_oPollTimer->start();
        QTRY_COMPARE_WITH_TIMEOUT(hb.TempTF->text(), QStringLiteral("14.0"), 3000);

        f.sim.setSensor(false);
        QTRY_VERIFY_WITH_TIMEOUT(!f.s.g_bCanTemp, 3000);
        QCOMPARE(hb.TempTF->text(), QStringLiteral("--.-"));
        QVERIFY(!hb.TempCompCB->isChecked());
        QVERIFY_THROWS_EXCEPTION(DriverError, client.Temperature());

        f.sim.setTemperature(9.5);
        f.sim.setSensor(true);
        QTRY_VERIFY_WITH_TIMEOUT(f.s.g_bCanTemp, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(hb.TempTF->text(), QStringLiteral("9.5"), 3000);
        QCOMPARE(client.Temperature(), 9.5);
        QVERIFY(hb.TempCompCB->isChecked());

        QCOMPARE(f.messages.texts, QStringList());
        QVERIFY(f.serial.IsConnected());
        QVERIFY(f.s.g_oPollTimer->isActive());
        QCOMPARE(f.storedValue(QStringLiteral("Position")), QString::number(f.sim.position()));
    }
};

QTEST_MAIN(tst_DeviceFaults)
#include "tst_DeviceFaults.moc"
