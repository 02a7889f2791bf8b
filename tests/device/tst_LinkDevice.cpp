// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DriverError.h"
#include "core/WorkRequests.h"
#include "device/LinkDevice.h"
#include "support/DriverFixture.h"
#include "ui/PanelColours.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

using namespace kelto;
using test::DriverFixture;

namespace {

// What a connect says to a second model, in order: handshake, fastest step
// time, the stored positions and compensation settings, the sensor check
// and two fresh temperature readings, the motor parameters, the position.
const QByteArrayList SecondModelConnect{"#\x06",   ":CS010#", ":RQ0",    ":RQ1",    ":RQ2",  ":RQ3", ":RQ4", ":RA",
                                        ":RB",     ":RE",     ":RG",     ":RH",     ":RI",   ":RT",  ":RT",  ":RT",
                                        ":CO050#", ":CW0#",   ":CF010#", ":CS010#", ":CC1#", ":RP"};

// Runs the connect as a client call would, keeping its error.
std::optional<DriverError> link(DriverFixture &f)
{
    try {
        // The object LinkDevice makes is a temporary, gone at the end of the statement, so the
        // tests look at the state left in the fixture. A DriverError becomes the return value; an
        // exception of another type would pass through and fail the test.
        LinkDevice(f.s);
    } catch (const DriverError &e) {
        return e;
    }
    // An empty result means the connect succeeded, which is why the tests write QVERIFY(!link(f))
    // for success and QVERIFY(link(f)) for failure.
    return std::nullopt;
}

} // namespace

// Connects the driver to a simulated device and checks what is left behind, both on success and on
// failure. Each test builds its own DriverFixture, so no state carries over between tests. The
// simulator has to be prepared before link() is called, because the connect reads the device's
// settings while it runs. Results are then read from the driver state, the hand box, the stored
// profile, the operator messages and the bytes the simulator received.
class tst_LinkDevice : public QObject {
    Q_OBJECT
private slots:
    void secondModel()
    {
        DriverFixture f(2, {"--temp", "21.5", "--position", "1234"});
        f.sim.command("slot 2 4321");
        f.sim.command("comp mode 0");
        // Empties the record just before the connect, so the full comparison below starts at the
        // handshake.
        f.sim.clearReceived();
        QVERIFY(!link(f));

        // Compares the whole list, so an extra, missing or reordered command fails the test.
        // Changing the connect sequence means changing SecondModelConnect too.
        QCOMPARE(f.receivedCommands(), SecondModelConnect);
        frmHandBoxT &hb = *handBoxOf(f.s);
        QVERIFY(f.serial.IsConnected());
        QVERIFY(f.s.g_oPollTimer->isActive());
        QVERIFY(hb.ManualConnect->isChecked());
        QVERIFY(!hb.ManualConnect->isEnabled());
        QCOMPARE(f.s.g_lPosition, 1234);
        QCOMPARE(f.storedValue("Position"), QString("1234"));
        // The 4321 put into slot 2 above comes back with a sign and six digits, as "+004321".
        QCOMPARE(hb.StoredPosition[2]->text(), QString("+004321"));
        QCOMPARE(hb.Comp_Temp_Value->text(), QString("+015"));
        QCOMPARE(hb.Comp_State_Value->text(), QString("0"));
        QVERIFY(hb.CompOff->isChecked());
        QCOMPARE(fieldBackground(hb.Comp_Temp_Value), QColor(Qt::white));
        QCOMPARE(hb.cmdPositions->text(), QString("Position->"));
        QVERIFY(hb.cmdPositions->isEnabled());
        QVERIFY(hb.SavePosition[0]->isEnabled());
        // After the connect the slot can be saved with its button, while its number field stays
        // closed to typing.
        QVERIFY(!hb.StoredPosition[0]->isEnabled());
        QVERIFY(f.s.g_bCanTemp);
        QVERIFY(hb.TempCompCB->isChecked());
        QVERIFY(setupDialogOf(f.s)->chkCanTemp->isChecked());
        // Every reading is 21.5 here, so the average must be exactly 21.5 whatever number of
        // readings goes into it.
        QCOMPARE(f.s.g_dTempAvg, 21.5);
        QCOMPARE(hb.TempTF->text(), QString("21.5"));
        // The widgets have different classes, and an initializer list needs one element type,
        // hence the casts to QWidget *.
        for (QWidget *w : {static_cast<QWidget *>(hb.cmdIn), static_cast<QWidget *>(hb.ContOut),
                           static_cast<QWidget *>(hb.ManStepSize), static_cast<QWidget *>(hb.SliderSpeed)})
            QVERIFY(w->isEnabled());
        QVERIFY(f.messages.texts.isEmpty());
    }

    void manualModeLocksClientCompensationOut()
    {
        DriverFixture f(2);
        f.sim.command("comp mode 1");
        QVERIFY(!link(f));
        frmHandBoxT &hb = *handBoxOf(f.s);
        QVERIFY(hb.CompManual->isChecked());
        QVERIFY(!hb.CompOff->isChecked());
        QVERIFY(!hb.CompAuto->isChecked());
        // With a sensor attached the refreshed sensor boxes offer the allow
        // boxes again, but allowing is refused while the device compensates.
        hb.AllowTempCompCB->setChecked(true);
        // The refusal is expected to do three things: tell the operator once, untick the box again
        // and leave g_bAllowTempComp false.
        QCOMPARE(f.messages.texts, QStringList{"Device Temp Comp set to Manual"});
        QVERIFY(!hb.AllowTempCompCB->isChecked());
        QVERIFY(!f.s.g_bAllowTempComp);
    }

    void manualModeWithoutSensorDisablesTheAllowBox()
    {
        DriverFixture f(2, {"--no-sensor"});
        f.sim.command("comp mode 1");
        QVERIFY(!link(f));
        QVERIFY(handBoxOf(f.s)->CompManual->isChecked());
        // With no sensor the box itself is disabled, so the operator cannot reach the refusal that
        // the previous test provokes.
        QVERIFY(!handBoxOf(f.s)->AllowTempCompCB->isEnabled());
    }

    void firstModel()
    {
        DriverFixture f(1, {"--no-sensor"});
        QVERIFY(!link(f));
        frmHandBoxT &hb = *handBoxOf(f.s);
        QVERIFY(f.serial.IsConnected());
        QVERIFY(hb.ManualConnect->isChecked());
        QCOMPARE(hb.cmdPositions->text(), QString("No Kelto2 "));
        QVERIFY(!hb.cmdPositions->isEnabled());
        for (int slot = 0; slot < 5; ++slot) {
            QVERIFY(!hb.SavePosition[slot]->isEnabled());
            QVERIFY(!hb.GotoPosition[slot]->isEnabled());
            QVERIFY(!hb.DescriptionPosition[slot]->isEnabled());
        }
        QVERIFY(!hb.Comp_Timer_Value->isEnabled());
        QVERIFY(!hb.Save_Temp_Comp->isEnabled());
        // No sensor: "--.-" and the boxes unticked.
        QCOMPARE(hb.TempTF->text(), QString("--.-"));
        QVERIFY(!hb.TempCompCB->isChecked());
        QVERIFY(!f.s.g_bCanTemp);
        QVERIFY(f.messages.texts.isEmpty());
        // After the silent ":RQ0" the connect goes straight to the sensor.
        const QByteArrayList sent = f.receivedCommands();
        // Four commands are enough to show that the other stored positions and the compensation
        // settings are not asked for: ":RT" follows ":RQ0" directly.
        QCOMPARE(sent.mid(0, 4), (QByteArrayList{"#\x06", ":CS010#", ":RQ0", ":RT"}));
    }

    void handshakeRefused()
    {
        DriverFixture f(2);
        f.sim.setHandshake('N');
        // No message for the operator; the caller learns why.
        const auto error = link(f);
        // QVERIFY leaves the test function when it fails, so the empty optional is not
        // dereferenced below.
        QVERIFY(error);
        QCOMPARE(error->number(), int(errors::HandshakeRefused));
        // 'N' is 0x4E in ASCII, so the text must carry the byte the simulator really answered.
        QCOMPARE(error->description(), QStringLiteral("The device on Comm Port = 2 refused the handshake "
                                                      "(it answered 0x4E instead of \"S\")"));
        QVERIFY(!f.serial.IsConnected());
        QVERIFY(!handBoxOf(f.s)->ManualConnect->isChecked());
        QVERIFY(f.messages.texts.isEmpty());
        // The handshake is the sole command sent: after a refusal the connect must not go on to
        // configure the device.
        QCOMPARE(f.receivedCommands(), QByteArrayList{"#\x06"});
    }

    void noReply()
    {
        DriverFixture f(2);
        f.sim.setSilent(true);
        // Disabled beforehand so that the isEnabled() check below proves the failed connect
        // enables the box again, rather than finding it untouched.
        handBoxOf(f.s)->ManualConnect->setEnabled(false);
        const auto error = link(f);
        QVERIFY(error);
        QVERIFY(!f.serial.IsConnected());
        QCOMPARE(f.messages.texts, QStringList{"Could not open ZEPRA KELTO serial on Comm Port = 2"});
        QVERIFY(!handBoxOf(f.s)->ManualConnect->isChecked());
        QVERIFY(handBoxOf(f.s)->ManualConnect->isEnabled());
        QVERIFY(!f.s.g_oPollTimer->isActive());
    }

    void portThatDoesNotExist()
    {
        DriverFixture f(2);
        // Points port 2 at a file that is not in the fixture's directory, so opening fails before
        // any byte can be exchanged.
        f.portMap.setDevicePath(2, f.dir.filePath("no-such-tty"));
        QVERIFY(link(f));
        // What is wrong with the device goes on a line of its own.
        QCOMPARE(f.messages.texts, QStringList{"Could not open ZEPRA KELTO serial on Comm Port = 2\n" +
                                               f.dir.filePath("no-such-tty") + ": no such device"});
        QVERIFY(!f.serial.IsConnected());
    }

    void badPositionIsResetToZero()
    {
        // The device starts at 777, so the later check for 0 shows that the reset command took
        // effect.
        DriverFixture f(2, {"--position", "777"});
        f.sim.command("answer RP abcdefg");
        const auto error = link(f);
        QVERIFY(error);
        QCOMPARE(error->number(), int(errors::PositionReset));
        QCOMPARE(error->description(), QString("ZEPRA KELTO on Comm Port = 2position reset to +0, please try again"));
        QCOMPARE(f.messages.texts, (QStringList{"ZEPRA KELTO on Comm Port = 2had bad position data, resetting to +0",
                                                "ZEPRA KELTO on Comm Port = 2position reset to +0, please try again"}));
        QVERIFY(!f.serial.IsConnected());
        QVERIFY(!handBoxOf(f.s)->ManualConnect->isChecked());
        // The last two commands are the position read and the reset, so nothing follows the reset,
        // not even a second read; the caller has to connect again.
        QCOMPARE(f.receivedCommands().mid(f.receivedCommands().size() - 2), (QByteArrayList{":RP", ":CP+000000#"}));
        QCOMPARE(f.sim.position(), 0);
        QCOMPARE(f.storedValue("Position"), QString("20000")); // a bad reply is never stored
    }

    void emptyPortSettingOpensPortTwo()
    {
        DriverFixture f(2);
        f.profile.Write(DriverId, "COM PortF", "");
        QVERIFY(!link(f));
        QVERIFY(f.serial.IsConnected());
        // The port number in use is expected in the profile as well, not just in memory.
        QCOMPARE(f.storedValue("COM PortF"), QString("2"));
    }

    void clearsQueueAndHaltRequest()
    {
        DriverFixture f(2);
        f.s.g_bPendingMove = true;
        f.s.g_bClientMoving.ask();
        // The refused handshake makes this connect fail, so the checks below show that the pending
        // move and the halt request are cleared even without a link. The error returned by link()
        // is ignored because it is not the subject here.
        f.sim.setHandshake('N');
        link(f);
        QVERIFY(!f.s.g_bPendingMove);
        QVERIFY(!haltPending(f.s));
    }
};

// QTEST_MAIN supplies main() and runs the private slots as tests. The .moc include after it is
// needed because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_LinkDevice)
#include "tst_LinkDevice.moc"
