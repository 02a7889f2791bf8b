// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DriverError.h"
#include "device/InternalComp.h"
#include "support/DriverFixture.h"
#include "ui/PanelColours.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace kelto;
using test::DriverFixture;

namespace {

// "O", "M" or "A" for the one checked mode box, "" or several letters when
// the selector is broken.
QString selectedModes(const frmHandBoxT &hb)
{
    // Letters are added in the fixed order O, M, A: two checked boxes give for example "MA" and
    // none give "". Comparing with a single letter therefore also proves that the other two boxes
    // are clear.
    QString s;
    if (hb.CompOff->isChecked())
        s += 'O';
    if (hb.CompManual->isChecked())
        s += 'M';
    if (hb.CompAuto->isChecked())
        s += 'A';
    return s;
}

// Whatever is neither O nor M falls through to CompAuto, so a clicks column may hold only the
// letters O, M and A.
QCheckBox *box(frmHandBoxT &hb, QChar c) { return c == 'O' ? hb.CompOff : c == 'M' ? hb.CompManual : hb.CompAuto; }

// A click toggles the box, as the operator's does.
void click(QCheckBox *b) { b->setChecked(!b->isChecked()); }

} // namespace

// The second model's compensation panel on the hand box: the selector, the
// interlock with client-side compensation, and saving to the device.
class tst_InternalCompPanel : public QObject {
    Q_OBJECT

    // A connected second model with a sensor, panel enabled, Manual primed.
    static void ready(DriverFixture &f)
    {
        f.openPort();
        f.s.g_bCanTemp = true;
        frmHandBoxT &hb = *handBoxOf(f.s);
        // The casts give the braced list one element type; without them the differing widget
        // classes would leave the range-for nothing to deduce.
        for (QWidget *w : {static_cast<QWidget *>(hb.CompOff), static_cast<QWidget *>(hb.CompAuto),
                           static_cast<QWidget *>(hb.CompManual), static_cast<QWidget *>(hb.Save_Temp_Comp),
                           static_cast<QWidget *>(hb.Prime_For_Manual), static_cast<QWidget *>(hb.cmdPositions),
                           static_cast<QWidget *>(hb.AllowTempCompCB), static_cast<QWidget *>(hb.Comp_Timer_Value)})
            w->setEnabled(true);
        setupDialogOf(f.s)->chkCanTempComp->setEnabled(true);
        hb.Comp_Temp_Value->setText("+015");
        hb.Comp_Move_Value->setText("010");
        hb.Comp_Backlash_Value->setText("005");
        hb.Comp_Timer_Value->setText("05");
        // The checked box and the state text are set to agree, Off and "0", so each test starts
        // from a consistent panel.
        hb.CompOff->setChecked(true);
        hb.Comp_State_Value->setText("0");
        // Cleared last, so that whatever opening the port and filling the fields reported does not
        // count in the tests' own message comparisons.
        f.messages.clear();
    }

private slots:
    void selector_data()
    {
        // clang-format off
        QTest::addColumn<QString>("clicks");
        // The result is the letter from selectedModes(), and state is the matching digit: 0 for
        // Off, 1 for Manual, 2 for Automatic. allowEnabled is true just where the selector ends on
        // Off, because client-side compensation may not be offered while a device mode is chosen.
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("allowEnabled");
        // ready() leaves Off checked, so this click unchecks it, and the selector has to check it
        // again rather than end up with no mode.
        QTest::newRow("Off again stays Off") << "O" << "O" << "0" << true;
        QTest::newRow("Automatic") << "A" << "A" << "2" << false;
        QTest::newRow("Manual") << "M" << "M" << "1" << false;
        // The second click clears the chosen box and the selector falls back to Off: the boxes go
        // O, A, O.
        QTest::newRow("Automatic twice") << "AA" << "O" << "0" << true;
        QTest::newRow("Manual twice") << "MM" << "O" << "0" << true;
        QTest::newRow("Automatic then Manual") << "AM" << "M" << "1" << false;
        QTest::newRow("Manual then Automatic") << "MA" << "A" << "2" << false;
        QTest::newRow("Automatic then Off") << "AO" << "O" << "0" << true;
        // clang-format on
    }

    void selector()
    {
        QFETCH(QString, clicks);
        DriverFixture f;
        ready(f);
        frmHandBoxT &hb = *handBoxOf(f.s);
        for (QChar c : clicks)
            click(box(hb, c));
        QTEST(selectedModes(hb), "result");
        QTEST(hb.Comp_State_Value->text(), "state");
        QFETCH(bool, allowEnabled);
        QCOMPARE(hb.AllowTempCompCB->isEnabled(), allowEnabled);
        QCOMPARE(setupDialogOf(f.s)->chkCanTempComp->isEnabled(), allowEnabled);
        // The colour is expected on the box clicked last, not on the one that ends up checked:
        // after "AA" it is CompAuto that is marked although Off is selected.
        QCOMPARE(textColour(box(hb, clicks.back())), ChangedColour);
        QVERIFY(f.messages.texts.isEmpty());
    }

    void deviceModeRefusedWhileClientCompensationAllowed()
    {
        DriverFixture f;
        ready(f);
        frmHandBoxT &hb = *handBoxOf(f.s);
        hb.AllowTempCompCB->setChecked(true);
        QVERIFY(f.s.g_bAllowTempComp);
        f.messages.clear();
        // Enabled by hand, so that a disabled box cannot be the reason the mode stays Off; what is
        // tested is the refusal with its message.
        hb.CompAuto->setEnabled(true);
        click(hb.CompAuto);
        QCOMPARE(f.messages.texts, QStringList{"ASCOM temp comp enabled, ignoring click"});
        // The refused click has to be undone completely, leaving neither two checked boxes nor
        // none.
        QCOMPARE(selectedModes(hb), QString("O"));
    }

    void allowBoxRefusedWhileDeviceCompensates()
    {
        DriverFixture f;
        ready(f);
        frmHandBoxT &hb = *handBoxOf(f.s);
        click(hb.CompAuto);
        // Called directly, because with Automatic chosen the hand box's own check box is disabled,
        // as selector() shows.
        handBoxOf(f.s)->AllowTempComp(1);
        QCOMPARE(f.messages.texts, QStringList{"Device Temp Comp set to Auto"});
        // The refusal must leave three places in agreement: the hand box, the setup dialog and the
        // shared flag.
        QVERIFY(!hb.AllowTempCompCB->isChecked());
        QVERIFY(!setupDialogOf(f.s)->chkCanTempComp->isChecked());
        QVERIFY(!f.s.g_bAllowTempComp);
    }

    void allowingDisablesPanelAndHandMoves()
    {
        DriverFixture f;
        ready(f);
        frmHandBoxT &hb = *handBoxOf(f.s);
        hb.AllowTempCompCB->setChecked(true);
        QVERIFY(f.s.g_bTempComp);
        QVERIFY(setupDialogOf(f.s)->chkCanTempComp->isChecked());
        for (QWidget *w : {static_cast<QWidget *>(hb.CompOff), static_cast<QWidget *>(hb.Save_Temp_Comp),
                           static_cast<QWidget *>(hb.SavePosition[0]), static_cast<QWidget *>(hb.cmdIn),
                           static_cast<QWidget *>(hb.ContOut)})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        hb.AllowTempCompCB->setChecked(false);
        QVERIFY(!f.s.g_bAllowTempComp);
        // Clearing the box gives the controls back, which on a first model must not happen; see
        // the next test.
        for (QWidget *w : {static_cast<QWidget *>(hb.CompOff), static_cast<QWidget *>(hb.Save_Temp_Comp),
                           static_cast<QWidget *>(hb.SavePosition[0]), static_cast<QWidget *>(hb.cmdIn)})
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(!hb.CompManual->isEnabled()); // only Prime offers Manual again
    }

    void allowingOnAFirstModelLeavesThePanelDisabled()
    {
        DriverFixture f(1);
        ready(f);
        frmHandBoxT &hb = *handBoxOf(f.s);
        // ready() enables this button whatever the model, so it is disabled again here before the
        // box is touched.
        hb.cmdPositions->setEnabled(false);
        hb.AllowTempCompCB->setChecked(true);
        QVERIFY(f.s.g_bAllowTempComp);
        // On and off again is the point: what the first step disabled, the second must not enable
        // on this model.
        hb.AllowTempCompCB->setChecked(false);
        QVERIFY(!hb.Save_Temp_Comp->isEnabled());
        QVERIFY(!hb.CompOff->isEnabled());
    }

    void primeOffersManual()
    {
        DriverFixture f;
        ready(f);
        frmHandBoxT &hb = *handBoxOf(f.s);
        // ready() enabled the box, so it is disabled first; otherwise the check after the click
        // would pass without Prime doing anything.
        hb.CompManual->setEnabled(false);
        QTest::mouseClick(hb.Prime_For_Manual, Qt::LeftButton);
        QVERIFY(hb.CompManual->isEnabled());
        // The whole list is compared, so one further command sent by the button would fail the
        // test too.
        QCOMPARE(f.receivedCommands(), QByteArrayList{":TA0#"});
    }

    void save_data()
    {
        // clang-format off
        QTest::addColumn<QString>("deltaT");
        // Columns two to four and the first are typed as the operator would type them; sent holds
        // the four value commands in the order they must reach the device, with the numbers padded
        // to fixed widths, such as ":TT+007#" and ":TC01#".
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("backlash");
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<QByteArrayList>("sent");
        // The upper limits are 254 steps, 100 for backlash and 75 seconds, and -150 stops at the
        // lower temperature limit of -100.
        QTest::newRow("clamped high") << "-150" << "300" << "101" << "80"
                                      << QByteArrayList{":TT-100#", ":TS254#", ":TB100#", ":TC75#"};
        // Negative steps and backlash become 0, but 0 seconds becomes 1. The 7 is within range and
        // just gains its sign and zeros.
        QTest::newRow("clamped low") << "7" << "-1" << "-3" << "0"
                                     << QByteArrayList{":TT+007#", ":TS000#", ":TB000#", ":TC01#"};
        QTest::newRow("fixed point, rounded") << "015" << "10" << "5" << "2.5"
                                              << QByteArrayList{":TT+015#", ":TS010#", ":TB005#", ":TC02#"};
        // 1.5 becomes 2 here, and 2.5 became 2 in the row above: both go to the even neighbour.
        QTest::newRow("a half goes to even") << "1.5" << "0" << "0" << "5"
                                             << QByteArrayList{":TT+002#", ":TS000#", ":TB000#", ":TC05#"};
        // clang-format on
    }

    void save()
    {
        DriverFixture f;
        ready(f);
        frmHandBoxT &hb = *handBoxOf(f.s);
        QFETCH(QString, deltaT);
        QFETCH(QString, steps);
        QFETCH(QString, backlash);
        QFETCH(QString, seconds);
        // Automatic is chosen first because the expected commands below contain ":TA2".
        click(hb.CompAuto);
        hb.Comp_Temp_Value->setText(deltaT);
        hb.Comp_Move_Value->setText(steps);
        hb.Comp_Backlash_Value->setText(backlash);
        hb.Comp_Timer_Value->setText(seconds);
        QCOMPARE(fieldBackground(hb.Comp_Temp_Value), ChangedColour);
        QTest::mouseClick(hb.Save_Temp_Comp, Qt::LeftButton);
        QVERIFY(f.s.g_bPushInternalComp);
        // The click leaves the push flag set, and ConfigureInternalComp() is then called by hand
        // to do the sending. Clearing in between keeps earlier traffic out of the comparison.
        f.sim.clearReceived();

        ConfigureInternalComp(f.s);

        QFETCH(QByteArrayList, sent);
        // The mode follows the four values, and the queries come after it. Order and spelling are
        // compared exactly, so the '#' appears only on the commands expected to carry it.
        const QByteArrayList readBack{":TA2", ":RA", ":RB", ":RE", ":RH", ":RI", ":RG"};
        QCOMPARE(f.receivedCommands(), sent + readBack);
        QCOMPARE(f.sim.state().value("compmode"), QString("2"));
        QCOMPARE(selectedModes(hb), QString("A"));
        QCOMPARE(hb.Comp_State_Value->text(), QString("2"));
        // mid(3, 4) skips ":TT" and takes the sign with three digits: ":TT-100#" gives "-100". The
        // field must therefore show the clamped value, not the typed one.
        QCOMPARE(hb.Comp_Temp_Value->text(), QString::fromLatin1(sent[0].mid(3, 4)));
        // White again means saved: the changed colour checked above must be gone from the fields,
        // and below from the mode boxes.
        for (QLineEdit *field :
             {hb.Comp_Temp_Value, hb.Comp_Move_Value, hb.Comp_Backlash_Value, hb.Comp_Timer_Value, hb.Comp_State_Value})
            QCOMPARE(fieldBackground(field), QColor(Qt::white));
        for (QCheckBox *b : {hb.CompOff, hb.CompManual, hb.CompAuto})
            QCOMPARE(textColour(b), QColor(Qt::white));
    }

    // A mode the device garbled leaves "Unknown" in the state field; the
    // next save sends the mode the selector shows and reads the real one back.
    void unknownModeIsSavedAsTheSelectorShows()
    {
        DriverFixture f;
        ready(f);
        frmHandBoxT &hb = *handBoxOf(f.s);
        // The simulator now answers the mode query with 7, which is none of the three modes.
        f.sim.command("answer RG 7");
        ConfigureInternalComp(f.s);
        QCOMPARE(hb.Comp_State_Value->text(), QString("Unknown"));
        QCOMPARE(selectedModes(hb), QString("O"));

        f.sim.command("answer RG off");
        // The garbled reply may have been reported, so the list is emptied to show that the second
        // run adds nothing.
        f.messages.clear();
        f.sim.clearReceived();
        ConfigureInternalComp(f.s);
        QVERIFY(f.receivedCommands().contains(":TA0"));
        QCOMPARE(hb.Comp_State_Value->text(), QString("0"));
        QCOMPARE(f.messages.texts, QStringList());
        QVERIFY(f.serial.IsConnected());
    }

    void lastCompensationTemperature()
    {
        DriverFixture f;
        ready(f);
        // The simulator takes tenths of a degree: -52 is shown as "-05.2", with a sign and two
        // digits before the point.
        f.sim.command("comp last -52");
        ConfigureInternalComp(f.s);
        QCOMPARE(handBoxOf(f.s)->Last_Comp_Temp->text(), QString("-05.2"));
        f.sim.command("answer RI silent");
        ConfigureInternalComp(f.s);
        QCOMPARE(handBoxOf(f.s)->Last_Comp_Temp->text(), QString("????"));
        QVERIFY(f.serial.IsConnected());
        // Unanswered once, it is not asked again on this link.
        f.sim.clearReceived();
        ConfigureInternalComp(f.s);
        QVERIFY(!f.receivedCommands().contains(":RI"));
    }
};

QTEST_MAIN(tst_InternalCompPanel)
#include "tst_InternalCompPanel.moc"
