// SPDX-License-Identifier: GPL-3.0-or-later
// The motor settings on their way to the controller: the push procedures the
// tick runs on request, the per-tick change detection and the client's step
// time, checked on the bytes the simulator received.

#include "core/DriverState.h"
#include "core/SerialPort.h"
#include "core/SetupFlow.h"
#include "device/MotorPush.h"
#include "support/DriverFixture.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace kelto;
using kelto::test::DriverFixture;

namespace {

using Change = std::function<void(DriverState &)>;

// Every setting off its default, so a swapped argument or command shows.
void setDistinctMotorSettings(DriverState &s)
{
    s.g_lStepTime = 45;
    s.g_lPhaseSelect = 3;
    s.g_lStepTimeOff = 12;
    s.g_lFastModeDelay = 7;
    s.g_bCoilsOff = false;
}

QList<int> sentCopies(const DriverState &s)
{
    return {s.g_lStepTimeSent, s.g_lPhaseSelectSent, s.g_lStepTimeOffSent, s.g_lFastModeDelaySent,
            int(s.g_bCoilsOffSent)};
}

QList<int> settings(const DriverState &s)
{
    return {s.g_lStepTime, s.g_lPhaseSelect, s.g_lStepTimeOff, s.g_lFastModeDelay, int(s.g_bCoilsOff)};
}

} // namespace

class tst_MotorPush : public QObject {
    Q_OBJECT
private slots:
    // The position goes into the device's counter only when the setup's
    // Reset Position set it; otherwise the counter stays as the device has
    // it (the driver's own may be an old one) and the driver takes it.
    void pushSendsAllSettingsThenPosition_data()
    {
        // clang-format off
        QTest::addColumn<bool>("client");
        QTest::addColumn<QString>("resetFrom"); // the maximum Reset Position halves; "" for none
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<qint32>("position");
        QTest::addColumn<QString>("logged");

        QTest::newRow("hand-box setup") << false << QString() << QByteArray(":CO045#:CW3#:CF012#:CS007#:CC0#:RP")
                                        << 777 << QString();
        QTest::newRow("hand-box setup, Reset Position")
            << false << QStringLiteral("246") << QByteArray(":CO045#:CW3#:CF012#:CS007#:CC0#:CP+000123#") << 123
            << QString();
        QTest::newRow("client setup") << true << QString() << QByteArray(":CO045#:CW3#:CF012#:CS007#:CC0#:RP")
                                      << 777 << QStringLiteral("Setup from higer program\r\n");
        // clang-format on
    }
    void pushSendsAllSettingsThenPosition()
    {
        QFETCH(bool, client);
        QFETCH(QString, resetFrom);
        QFETCH(QByteArray, expected);
        QFETCH(qint32, position);
        QFETCH(QString, logged);

        DriverFixture f(2, {QStringLiteral("--no-sensor"), QStringLiteral("--position"), QStringLiteral("777")});
        f.openPort();
        f.ticks(); // serves the speed slider's request left by start-up
        f.sim.clearReceived();
        f.openTraffic();
        setDistinctMotorSettings(f.s);
        f.s.g_lPosition = -120; // an old position
        if (!resetFrom.isEmpty())
            resetPositionInSetup(f.s, true, resetFrom);
        (client ? f.s.g_bPushSetup : f.s.g_bPushParams) = true;

        f.ticks(2);

        // The copies were updated with the push, so the change detection of
        // the same tick and of the next one has nothing left to send.  (The
        // push's fresh temperature reading takes over a second, so the next
        // tick may make the once-a-second reads.)
        const QByteArray received = f.sim.received();
        QCOMPARE(received.left(expected.size()), expected);
        QVERIFY2(!received.mid(expected.size()).contains(":C"), received.constData());
        QCOMPARE(f.sim.position(), position);
        QCOMPARE(f.s.g_lPosition, position);
        QVERIFY(!f.s.g_bPushParams && !f.s.g_bPushSetup);
        QCOMPARE(f.traffic(), logged);
        QVERIFY(f.messages.texts.isEmpty());
    }

    void pushWhileDisconnectedIsDropped()
    {
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.openPort();
        f.serial.SetConnected(false);
        f.s.g_bPushParams = f.s.g_bPushSetup = f.s.g_bPushRate = true;
        f.ticks();
        QVERIFY(!f.s.g_bPushParams && !f.s.g_bPushSetup && !f.s.g_bPushRate);

        f.serial.SetConnected(true);
        f.ticks();
        QCOMPARE(f.sim.received(), QByteArray());
    }

    void changedSettingSentOnceWhilePortOpen_data()
    {
        // clang-format off
        QTest::addColumn<bool>("coilsOffAtConnect");
        QTest::addColumn<Change>("change");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("step time") << true << Change([](DriverState &s) { s.g_lStepTime = 30; })
                                   << QByteArray(":CO030#");
        QTest::newRow("phase") << true << Change([](DriverState &s) { s.g_lPhaseSelect = 4; }) << QByteArray(":CW4#");
        QTest::newRow("off time") << true << Change([](DriverState &s) { s.g_lStepTimeOff = 12; })
                                  << QByteArray(":CF012#");
        QTest::newRow("fastest step") << true << Change([](DriverState &s) { s.g_lFastModeDelay = 5; })
                                      << QByteArray(":CS005#");
        // The tick's coil command has no "#", unlike the push procedures'.
        QTest::newRow("coils kept on") << true << Change([](DriverState &s) { s.g_bCoilsOff = false; })
                                       << QByteArray(":CC0");
        QTest::newRow("coils off") << false << Change([](DriverState &s) { s.g_bCoilsOff = true; })
                                   << QByteArray(":CC1");
        QTest::newRow("all, in order") << true << Change([](DriverState &s) { setDistinctMotorSettings(s); })
                                       << QByteArray(":CO045#:CW3#:CF012#:CS007#:CC0");
        // clang-format on
    }
    void changedSettingSentOnceWhilePortOpen()
    {
        QFETCH(bool, coilsOffAtConnect);
        QFETCH(Change, change);
        QFETCH(QByteArray, expected);

        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.s.g_bCoilsOff = coilsOffAtConnect;
        f.openPort();
        const QList<int> connected = sentCopies(f.s);

        // While the port is closed the difference waits.
        f.serial.SetConnected(false);
        change(f.s);
        f.ticks(3);
        QCOMPARE(sentCopies(f.s), connected);

        f.serial.SetConnected(true);
        f.ticks(3);
        QCOMPARE(f.sim.received(), expected);
        QCOMPARE(sentCopies(f.s), settings(f.s));
    }

    void speedSliderSetsStepTime_data()
    {
        // clang-format off
        QTest::addColumn<int>("slider");
        QTest::addColumn<int>("stepTime");
        QTest::addColumn<QString>("stepsPerSecond");

        QTest::newRow("within range") << 30 << 30 << QStringLiteral("0049.");
        // Faster than the controller's shortest step time: raised to it.
        QTest::newRow("below the fastest step") << 5 << 10 << QStringLiteral("0147.");
        // clang-format on
    }
    void speedSliderSetsStepTime()
    {
        QFETCH(int, slider);
        QFETCH(int, stepTime);
        QFETCH(QString, stepsPerSecond);

        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.openPort();
        frmHandBoxT &hb = *handBoxOf(f.s);
        hb.SliderSpeed->setValue(slider);
        QVERIFY(f.s.g_bPushRate);

        f.ticks(2);

        QCOMPARE(hb.SliderSpeed->value(), stepTime);
        QCOMPARE(f.s.g_lStepTime, stepTime);
        // The push leaves the sent copy behind, so the change detection of
        // the same tick sends the value a second time; the next tick does not.
        const QByteArray co = ":CO" + QByteArray::number(stepTime).rightJustified(3, '0') + "#";
        QCOMPARE(f.sim.received(), co + co);
        QCOMPARE(f.storedValue(QStringLiteral("StepTime")), QString::number(stepTime));
        QCOMPARE(setupDialogOf(f.s)->StepTimeTF->text(), QString::number(stepTime));
        QCOMPARE(hb.StepsSecond->text(), stepsPerSecond);
        QVERIFY(!f.s.g_bPushRate);
    }

    void clientStepTimeSentOnce()
    {
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.openPort();
        frmHandBoxT &hb = *handBoxOf(f.s);
        QCOMPARE(hb.SliderSpeed->value(), 50);
        f.s.g_lStepTime = 40;

        pushStepTimeForClient(f.s);
        pushStepTimeForClient(f.s);

        QCOMPARE(f.sim.received(), QByteArray(":CO040#"));
        QCOMPARE(f.s.g_lStepTimeSent, 40);
        QCOMPARE(f.storedValue(QStringLiteral("StepTime")), QStringLiteral("40"));
        QCOMPARE(setupDialogOf(f.s)->StepTimeTF->text(), QStringLiteral("40"));
        // The readout follows the speed slider, which this path leaves alone.
        QCOMPARE(hb.StepsSecond->text(), QStringLiteral("0029."));

        f.s.g_lStepTime = 35;
        f.serial.SetConnected(false);
        pushStepTimeForClient(f.s);
        QCOMPARE(f.s.g_lStepTimeSent, 40);
    }

    void failedPushTellsTheOperator_data()
    {
        // clang-format off
        QTest::addColumn<Change>("request");
        QTest::addColumn<QString>("message");

        QTest::newRow("hand-box setup")
            << Change([](DriverState &s) { s.g_bPushParams = true; })
            << QStringLiteral("Error completing setup ZEPRA KELTO serial on Comm Port = 2");
        QTest::newRow("client setup")
            << Change([](DriverState &s) { s.g_bPushSetup = true; })
            << QStringLiteral("Error completing Setup1 ZEPRA KELTO serial on Comm Port = 2");
        QTest::newRow("speed slider")
            << Change([](DriverState &s) { s.g_bPushRate = true; })
            << QStringLiteral("Problem setting rate request ZEPRA KELTO serial on Comm Port = 2");
        // clang-format on
    }
    // Every push that loses the link frees the connect box, so the operator
    // can connect again.
    void failedPushTellsTheOperator()
    {
        QFETCH(Change, request);
        QFETCH(QString, message);

        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.openPort();
        f.sim.closePort();
        request(f.s);

        f.ticks();

        // One message: the poll cycle adds none of its own.
        QCOMPARE(f.messages.texts, QStringList{message});
        QVERIFY(!f.serial.IsConnected());
        QCheckBox *box = handBoxOf(f.s)->ManualConnect;
        QVERIFY(!box->isChecked());
        QVERIFY(box->isEnabled());
        QVERIFY(!f.s.g_oPollTimer->isActive());
    }
};

QTEST_MAIN(tst_MotorPush)
#include "tst_MotorPush.moc"
