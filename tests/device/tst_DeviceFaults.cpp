// SPDX-License-Identifier: GPL-3.0-or-later
// A controller that fails while the driver connects to it, while a push of
// settings or the compensation panel talks to it, and readings the driver
// must not believe.  Each fault is switched on through the simulator's
// control channel, often from inside the driver's own pauses.  A failure
// that loses the link ends one way only: the operator told once, the port
// closed, the connect box free, every client disconnected, and a later
// connect (by a click or by a client) that finds the device's true
// position.  A fault that does not lose the link leaves it and the cycle
// running.

#include "ascom/ClientHost.h"
#include "ascom/Focuser.h"
#include "core/DriverError.h"
#include "core/SerialPort.h"
#include "support/DriverFixture.h"
#include "support/FaultAftermath.h"
#include "support/FileSizeLimit.h"
#include "support/LogLines.h"
#include "ui/frmHandBoxT.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

using namespace kelto;
using namespace kelto::test;

namespace {

const QString CouldNotOpen = QStringLiteral("Could not open ZEPRA KELTO serial on Comm Port = 2");
const QString ErrorInitializing = QStringLiteral("Error Initializing ZEPRA KELTO serial on Comm Port = 2");
const QString BadPositionReply = QStringLiteral("Bad position reply from ZEPRA KELTO on Comm Port = 2");

// The compensation panel as a connect to a second model fills it.
void fillPanel(frmHandBoxT &hb)
{
    hb.Comp_Temp_Value->setText(QStringLiteral("+015"));
    hb.Comp_Move_Value->setText(QStringLiteral("010"));
    hb.Comp_Backlash_Value->setText(QStringLiteral("005"));
    hb.Comp_Timer_Value->setText(QStringLiteral("05"));
    hb.Save_Temp_Comp->setEnabled(true);
}

std::optional<DriverError> attempt(const std::function<void()> &call)
{
    try {
        call();
    } catch (const DriverError &e) {
        return e;
    }
    return std::nullopt;
}

// The moment a fault starts: before the connect, or from inside it after
// the given number of milliseconds.
constexpr int BeforeConnect = -1;

} // namespace

class tst_DeviceFaults : public QObject {
    Q_OBJECT

private slots:
    // A connect asked for by a client (or by the operator's click) that
    // cannot end connected.  The connect's settle wait runs from about
    // 1.1 s (one temperature read without a sensor) to 3.1 s; a fault at
    // 2000 ms meets the motor parameters and the position read.
    void connectThatFails_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("counter");
        QTest::addColumn<Reconnect>("reconnect");

        const QString noSensor = QStringLiteral("--no-sensor");
        const QStringList plain{noSensor};
        const QStringList sensor{QStringLiteral("--temp"), QStringLiteral("12.5")};
        const int openFailed = errors::SerialOpenFailed, timeout = errors::SerialTimeout,
                  badReply = errors::BadReply, writeFailed = errors::SerialWriteFailed;

        QTest::newRow("no such device")
            << plain << Fault([](DriverFixture &f) { f.portMap.setDevicePath(2, QStringLiteral("/dev/kelto-gone")); })
            << BeforeConnect << QStringList{CouldNotOpen + QStringLiteral("\n/dev/kelto-gone: no such device")}
            << openFailed << 1500 << Reconnect::Click;
        // A refusal is no failure to tell the operator of; the client hears
        // why its connect did not take.
        QTest::newRow("handshake refused")
            << plain << Fault([](DriverFixture &f) { f.sim.setHandshake('X'); }) << BeforeConnect << QStringList()
            << int(errors::HandshakeRefused) << 1500 << Reconnect::Client;
        QTest::newRow("garbage answer to the sensor check")
            << sensor << answer(QStringLiteral("RT"), QStringLiteral("ab?d")) << BeforeConnect
            << QStringList{CouldNotOpen} << badReply << 1500 << Reconnect::Click;
        // With a sensor the connect reads the temperature after a 1.1 s wait
        // that starts at once; the fault starts inside that wait.
        QTest::newRow("temperature read, silent")
            << sensor << silent() << 600 << QStringList{CouldNotOpen} << timeout << 1500 << Reconnect::Client;
        QTest::newRow("temperature read, port gone")
            << sensor << unplugged() << 600 << QStringList{CouldNotOpen} << writeFailed << 1500
            << Reconnect::Click;
        // A position that does not come is a failed connect, not bad
        // position data: the device keeps its count.
        QTest::newRow("settle wait, silent")
            << plain << silent() << 2000 << QStringList{CouldNotOpen} << timeout << 1500 << Reconnect::Client;
        QTest::newRow("settle wait, port gone")
            << plain << unplugged() << 2000 << QStringList{ErrorInitializing} << writeFailed << 1500
            << Reconnect::Click;
        // One byte too many: read as seven it would be 123.  A reply the
        // device gave is named, not taken for a port that would not open.
        QTest::newRow("position reply too long")
            << plain << answer(QStringLiteral("RP"), QStringLiteral("+0001234")) << BeforeConnect
            << QStringList{BadPositionReply + "\nThe reply \"+000123\" to :RP is followed by more bytes"} << badReply
            << 1500 << Reconnect::Client;
        QTest::newRow("position with a digit wrong")
            << plain << answer(QStringLiteral("RP"), QStringLiteral("12a4567")) << BeforeConnect
            << QStringList{BadPositionReply + "\nThe reply \"12a4567\" to :RP is not a position"} << badReply << 1500
            << Reconnect::Click;
        QTest::newRow("position of seven letters")
            << plain << answer(QStringLiteral("RP"), QStringLiteral("abcdefg")) << BeforeConnect
            << QStringList{QStringLiteral("ZEPRA KELTO on Comm Port = 2had bad position data, resetting to +0"),
                           QStringLiteral("ZEPRA KELTO on Comm Port = 2position reset to +0, please try again")}
            << int(errors::PositionReset) << 0 << Reconnect::Click;
        // clang-format on
    }
    void connectThatFails()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(Fault, fault);
        QFETCH(int, delayMs);
        QFETCH(QStringList, messages);
        QFETCH(int, error);
        QFETCH(int, counter);
        QFETCH(Reconnect, reconnect);

        DriverFixture f(2, simArgs + QStringList{QStringLiteral("--position"), QStringLiteral("1500")});
        f.s.g_bAbsolute = true;
        ClientHost host(f.s);
        Focuser &client = *host.create();
        if (delayMs == BeforeConnect)
            fault(f);
        else
            faultAfter(f, delayMs, fault);
        const auto e = attempt([&] { client.Connected(true); });

        QVERIFY(e);
        QCOMPARE(e->number(), error);
        checkLinkLost(f, client, messages);
        QCOMPARE(f.sim.position(), counter);
        QCOMPARE(f.storedValue(QStringLiteral("Position")), QStringLiteral("20000"));
        if (QTest::currentTestFailed())
            return;
        test::reconnect(f, client, reconnect);
    }

    // A second connect asked for while one runs does not start a handshake
    // of its own inside the first; the first one ends connected for both
    // callers once asked again.
    void connectDuringAConnect()
    {
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.s.g_bAbsolute = true;
        ClientHost host(f.s);
        Focuser &first = *host.create();
        Focuser &second = *host.create();
        std::optional<DriverError> secondError;
        QTimer::singleShot(1500, [&] { secondError = attempt([&] { second.Connected(true); }); });
        first.Connected(true);

        QVERIFY(secondError);
        QCOMPARE(secondError->number(), int(errors::ConnectUnderWay));
        QCOMPARE(f.receivedCommands().count(QByteArray("#\x06")), 1);
        second.Connected(true);
        QVERIFY(first.Connected());
        QVERIFY(second.Connected());
        QCOMPARE(f.messages.texts, QStringList());
    }

    // The pushes a tick runs for a request: a failure of any of them is a
    // lost link and frees the connect box.  The hand box's setup push reads
    // the temperature first (1.1 s); with a sensor a fault in that wait ends
    // the push before any setting is sent.
    void pushThatFails_data()
    {
        // clang-format off
        QTest::addColumn<bool>("sensor");
        QTest::addColumn<std::function<void(DriverState &)>>("request");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("message");

        using Request = std::function<void(DriverState &)>;
        QTest::newRow("setup, sensor silent")
            << true << Request([](DriverState &s) { s.g_bPushParams = true; }) << silent() << 500 << CouldNotOpen;
        QTest::newRow("setup, port gone")
            << false << Request([](DriverState &s) { s.g_bPushParams = true; }) << unplugged() << 0
            << QStringLiteral("Error completing setup ZEPRA KELTO serial on Comm Port = 2");
        QTest::newRow("client setup, port gone")
            << false << Request([](DriverState &s) { s.g_bPushSetup = true; }) << unplugged() << 0
            << QStringLiteral("Error completing Setup1 ZEPRA KELTO serial on Comm Port = 2");
        QTest::newRow("step rate, port gone")
            << false << Request([](DriverState &s) { s.g_bPushRate = true; }) << unplugged() << 0
            << QStringLiteral("Problem setting rate request ZEPRA KELTO serial on Comm Port = 2");
        QTest::newRow("compensation panel, port gone")
            << false << Request([](DriverState &s) {
                   fillPanel(*handBoxOf(s));
                   handBoxOf(s)->Save_Temp_Comp->click();
               })
            << unplugged() << 0
            << QStringLiteral("Could not configure internal temp comp ZEPRA KELTO on Comm Port = 2");
        // clang-format on
    }
    void pushThatFails()
    {
        QFETCH(bool, sensor);
        QFETCH(std::function<void(DriverState &)>, request);
        QFETCH(Fault, fault);
        QFETCH(int, delayMs);
        QFETCH(QString, message);

        DriverFixture f(2, sensor ? QStringList{} : QStringList{QStringLiteral("--no-sensor")});
        f.s.g_bCanTemp = f.s.g_bTempProbe = sensor;
        ClientHost host(f.s);
        Focuser &client = connectedClient(f, host);
        f.sim.clearReceived();
        f.s.g_lStepTime = 77;
        request(f.s);
        if (delayMs > 0)
            faultAfter(f, delayMs, fault);
        else
            fault(f);
        f.ticks();

        checkLinkLost(f, client, {message});
        if (sensor) {
            QVERIFY(!f.sim.received().contains(":CO"));
            QCOMPARE(f.s.g_lStepTimeSent, 50);
        }
        if (QTest::currentTestFailed())
            return;
        test::reconnect(f, client, Reconnect::Click);
        // The connect sent the step time the driver holds along with the rest.
        QCOMPARE(f.sim.state().value(QStringLiteral("steptime")), QString::number(f.s.g_lStepTime));
    }

    // "Prime for manual" on a port that has gone is a lost link, not a
    // prime that is quietly ignored.
    void primeOnALostPort()
    {
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        ClientHost host(f.s);
        Focuser &client = connectedClient(f, host);
        frmHandBoxT &hb = *handBoxOf(f.s);
        hb.Prime_For_Manual->setEnabled(true);
        f.sim.closePort();
        hb.Prime_For_Manual->click();
        QVERIFY(!hb.CompManual->isEnabled());
        checkLinkLost(f, client, {CouldNotOpen});
        if (QTest::currentTestFailed())
            return;
        test::reconnect(f, client, Reconnect::Client);
    }

    // The operator's typo in the compensation panel is theirs to correct:
    // they are told, nothing is sent, the link stays.
    void panelTypoKeepsTheLink()
    {
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        ClientHost host(f.s);
        Focuser &client = connectedClient(f, host);
        frmHandBoxT &hb = *handBoxOf(f.s);
        fillPanel(hb);
        f.sim.clearReceived();
        hb.Comp_Move_Value->setText(QStringLiteral("1O"));
        hb.Save_Temp_Comp->click();
        f.ticks();
        QCOMPARE(f.messages.texts,
                 QStringList{QStringLiteral("Move/deltaT must be a whole number, not \"1O\"; nothing was sent to the "
                                            "device")});
        for (const QByteArray &command : f.receivedCommands())
            QVERIFY2(!command.startsWith(":T"), command.constData());
        QVERIFY(f.serial.IsConnected());
        QVERIFY(f.s.g_oPollTimer->isActive() || f.s.g_iPollCount > 0);
        QVERIFY(client.Connected());
    }

    // A mode the device garbled is not a mode: SaveT sends what the
    // selector shows (Off), never what the state field was left holding.
    void garbledModeIsNotSaved()
    {
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        ClientHost host(f.s);
        Focuser &client = *host.create();
        f.sim.command(QStringLiteral("answer RG 7"));
        client.Connected(true);
        frmHandBoxT &hb = *handBoxOf(f.s);
        QCOMPARE(hb.Comp_State_Value->text(), QStringLiteral("7"));
        QVERIFY(hb.CompOff->isChecked());
        f.sim.command(QStringLiteral("answer RG off"));
        f.sim.clearReceived();
        hb.Save_Temp_Comp->click();
        f.ticks();
        QVERIFY(f.receivedCommands().contains(":TA0"));
        QCOMPARE(f.sim.state().value(QStringLiteral("compmode")), QStringLiteral("0"));
        QCOMPARE(f.messages.texts, QStringList());
        QVERIFY(client.Connected());
    }

    // A device that never answers the last-compensation read costs its
    // timeout once per connect, not on every temperature step.
    void unansweredCompensationReadIsAskedOnce()
    {
        DriverFixture f(2);
        ClientHost host(f.s);
        Focuser &client = *host.create();
        f.sim.command(QStringLiteral("answer RI silent"));
        client.Connected(true);
        QCOMPARE(handBoxOf(f.s)->Last_Comp_Temp->text(), QStringLiteral("????"));
        f.sim.clearReceived();
        f.ticks(300);
        QCOMPARE(f.receivedCommands().count(QByteArray(":RI")), 0);
        QCOMPARE(f.receivedCommands().count(QByteArray(":RT")), 3);
        QCOMPARE(f.messages.texts, QStringList());
    }

    // Readings that are no temperature (a reply that does not convert, one
    // outside what the sensor measures) are left out of the average and
    // reported once; the link and the position read go on; three in a row
    // are a lost sensor.
    void invalidReadings_data()
    {
        // clang-format off
        QTest::addColumn<QString>("reply");
        QTest::newRow("not a number") << QStringLiteral("ab?d");
        QTest::newRow("250 degrees") << QStringLiteral("2500");
        // clang-format on
    }
    void invalidReadings()
    {
        QFETCH(QString, reply);
        DriverFixture f(2, {QStringLiteral("--temp"), QStringLiteral("14.0")});
        ClientHost host(f.s);
        Focuser &client = *host.create();
        client.Connected(true);
        QCOMPARE(client.Temperature(), 14.0);
        f.sim.command(QStringLiteral("answer RT ") + reply);
        f.sim.setPosition(f.sim.position() + 40);

        f.ticks(200);
        QCOMPARE(f.messages.texts.size(), 1);
        QVERIFY2(f.messages.texts.first().contains(reply), qPrintable(f.messages.texts.first()));
        QCOMPARE(client.Temperature(), 14.0);
        QVERIFY(f.s.g_bCanTemp);
        QCOMPARE(f.storedValue(QStringLiteral("Position")), QString::number(f.sim.position()));

        f.ticks(100);
        QVERIFY(!f.s.g_bCanTemp);
        QCOMPARE(handBoxOf(f.s)->TempTF->text(), QStringLiteral("--.-"));
        QVERIFY(!handBoxOf(f.s)->TempCompCB->isChecked());
        QVERIFY_THROWS_EXCEPTION(DriverError, client.Temperature());
        QCOMPARE(f.messages.texts.size(), 1);
        QVERIFY(f.serial.IsConnected());
        QVERIFY(client.Connected());
    }

    // A settings file that cannot be written does not cost the link: the
    // connect and the cycle go on and the operator hears of it once.
    void unwritableSettingsKeepTheLink()
    {
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        ClientHost host(f.s);
        Focuser &client = connectedClient(f, host);
        // The settings folder becomes a plain file: nothing can be written
        // into it, whoever runs the test.
        const QString folder = f.dir.path();
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        f.sim.setPosition(f.sim.position() + 25);
        f.ticks(300);
        QCOMPARE(f.messages.texts.size(), 1);
        QVERIFY2(f.messages.texts.first().contains(QStringLiteral("profile.json")),
                 qPrintable(f.messages.texts.first()));
        QVERIFY(f.serial.IsConnected());
        QVERIFY(client.Connected());
        QCOMPARE(client.Position(), f.sim.position());

        // Writable again: the next position read lands.
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkpath(folder));
        f.ticks(100);
        QCOMPARE(f.storedValue(QStringLiteral("Position")), QString::number(f.sim.position()));
        QCOMPARE(f.messages.texts.size(), 1);
    }

    // A file that can be read but not written (a full disk): the operator
    // is told once, and again only after a write has reached the file in
    // between; a position read that finds its value stored already shows
    // nothing of that.  The log's line comes at most once in ten seconds.
    void unwritableSettingsToldOnceUntilAWriteLands()
    {
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        ClientHost host(f.s);
        Focuser &client = connectedClient(f, host);
        const qint32 start = f.sim.position();
        test::LogLines log(QStringLiteral("^Settings not saved: "));
        const auto readPositionAt = [&f](qint32 position) {
            f.sim.setPosition(position);
            f.ticks(100);
        };
        {
            const test::FileSizeLimit full(64);
            readPositionAt(start + 25);
            readPositionAt(start); // stored already: nothing written
            readPositionAt(start + 40);
        }
        QCOMPARE(f.messages.texts.size(), 1);
        QVERIFY2(f.messages.last().contains(QStringLiteral("profile.json")), qPrintable(f.messages.last()));
        QCOMPARE(log.lines().size(), 1);
        QCOMPARE(f.storedValue(QStringLiteral("Position")), QString::number(start));

        // A write that lands: the next failure is told again.
        readPositionAt(start + 50);
        QCOMPARE(f.storedValue(QStringLiteral("Position")), QString::number(start + 50));
        {
            const test::FileSizeLimit full(64);
            readPositionAt(start + 60);
        }
        QCOMPARE(f.messages.texts.size(), 2);
        QVERIFY(f.serial.IsConnected());
        QCOMPARE(client.Position(), start + 60);
    }

    // The running cycle notices an unplugged sensor and a sensor plugged in
    // again, without a message and without losing the link.
    void sensorUnpluggedAndPluggedIn()
    {
        DriverFixture f(2, {QStringLiteral("--temp"), QStringLiteral("14.0")});
        f.s.g_bCanTemp = f.s.g_bTempProbe = true;
        ClientHost host(f.s);
        Focuser &client = connectedClient(f, host);
        frmHandBoxT &hb = *handBoxOf(f.s);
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
