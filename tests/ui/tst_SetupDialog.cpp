// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DriverState.h"
#include "core/SetupForm.h"
#include "core/Shell.h"
#include "platform/PortMap.h"
#include "platform/ProfileStore.h"
#include "support/RecordingMessages.h"
#include "support/WindowSet.h"
#include "ui/ClickablePicture.h"
#include "ui/WindowsDisplay.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace kelto;

namespace {

// Name of the stored port number under DriverId. The value is text, "2" as the fixture writes it
// or " 5" with a leading blank as the dialog does.
const QString ComPortKey = QStringLiteral("COM PortF");

// A dialog on a settings store in a fresh folder, with recorded messages.
struct Fixture {
    // Declared before the store, which is built on its path. Members are destroyed in reverse
    // order, so the folder is removed after the store is gone.
    QTemporaryDir dir;
    ProfileStore store{dir.path()};
    test::RecordingMessages messages;
    DriverState s;
    // A guarded pointer, because the dialog may delete itself when unloaded; it then turns null
    // and the destructor's delete does nothing.
    QPointer<frmSetup> dialog;

    explicit Fixture(const QString &comPort = QStringLiteral("2"))
    {
        // The port is written before the dialog is constructed, so the dialog finds the wanted
        // setting from the start.
        store.load();
        store.Write(DriverId, ComPortKey, comPort);
        // The state is given the addresses of the fixture's own members, so the dialog that works
        // with the state may not outlive the fixture.
        s.g_oProfile = &store;
        s.messages = &messages;
        dialog = new frmSetup(s);
        test::attachSetupDialog(s, *dialog);
    }
    // A destructor's body runs before the members are destroyed, so the dialog goes while the
    // store, the messages and the state it uses still exist.
    ~Fixture() { delete dialog; }
};

// Takes the place of the desktop's shell: it keeps the addresses in the order they were asked for
// and reports success, so no browser starts during the tests.
struct RecordingShell : Shell {
    bool openUrl(const QString &url) override
    {
        urls << url;
        return true;
    }
    QStringList urls;
};

// Pairs a line edit of the dialog with the getter that reads and validates it, so one test body
// can serve all the properties named in the rows.
struct Reader {
    QLineEdit *frmSetup::*field;
    // The result is a double for integer getters as well; a 32-bit integer fits in a double
    // exactly, so comparing it loses nothing.
    std::function<double(frmSetup &)> read;
};

// The table is built on the first call and shared afterwards. Its keys are the names used in the
// property columns, and they must match letter for letter: looking up an unknown name in a const
// QMap yields a default Reader, whose function is empty.
const QMap<QString, Reader> &readers()
{
    static const QMap<QString, Reader> table{
        {"MaxStep", {&frmSetup::MaxStepTF, [](frmSetup &d) { return double(d.MaxStep()); }}},
        {"StepTime", {&frmSetup::StepTimeTF, [](frmSetup &d) { return double(d.StepTime()); }}},
        {"phaseSelect", {&frmSetup::phaseSelectTF, [](frmSetup &d) { return double(d.phaseSelect()); }}},
        {"StepTimeOff", {&frmSetup::StepTimeOffTF, [](frmSetup &d) { return d.StepTimeOff(); }}},
        {"FastModeDelay", {&frmSetup::FastModeDelayTF, [](frmSetup &d) { return d.FastModeDelay(); }}},
        {"StepSize", {&frmSetup::StepSizeTF, [](frmSetup &d) { return d.StepSize(); }}},
        {"MaxInc", {&frmSetup::MaxIncTF, [](frmSetup &d) { return double(d.MaxInc()); }}},
        {"TempCur", {&frmSetup::TempCurTF, [](frmSetup &d) { return d.TempCur(); }}},
        {"TempMax", {&frmSetup::TempMaxTF, [](frmSetup &d) { return d.TempMax(); }}},
        {"TempAvgCnt", {&frmSetup::TempAvgCntTF, [](frmSetup &d) { return double(d.TempAvgCnt()); }}},
        {"BacklashComp", {&frmSetup::BacklashCompTF, [](frmSetup &d) { return double(d.BacklashComp()); }}},
        {"TempSteps", {&frmSetup::TempStepsTF, [](frmSetup &d) { return double(d.TempSteps()); }}},
    };
    return table;
}

// A group box keeps its caption in its title and has no "text" property, so it is handled apart.
// For a widget without that property the lookup gives an invalid variant, which becomes an empty
// string.
QString captionOf(const QWidget *w)
{
    if (auto *g = qobject_cast<const QGroupBox *>(w))
        return g->title();
    return w->property("text").toString();
}

} // namespace

class tst_SetupDialog : public QObject {
    Q_OBJECT
private slots:
    void controls_data()
    {
        // clang-format off
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("toolTip");

        // A row without a tip passes an empty one, and the test then requires that the widget has
        // no tool tip. An empty caption, by contrast, means that the caption is not checked.
        const auto row = [](const char *name, const char *cls, const QString &caption, const QString &tip = {}) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls) << caption << tip;
        };
        row("Label8(1)", "QLabel", "KELTO   Serial Port:");
        row("gPort", "QComboBox", "");
        row("Frame1", "QGroupBox", "Focuser Settings");
        row("MaxStepL(0)", "QLabel", "Maximum Position:");
        row("MaxStepTF", "QLineEdit", "", "Focuser can't go beyond this");
        row("MaxIncL", "QLabel", "Maximum increment:");
        // Captions and tips are compared character by character, double and trailing blanks
        // included, so a change of wording in the dialog needs the same change here.
        row("MaxIncTF", "QLineEdit", "", "Programatic limit for the  move method");
        row("Label1", "QLabel", "MaxStepRate (ms)");
        row("FastModeDelayTF", "QLineEdit", "", "Do not drive unit faster than this");
        row("stepTimeMS(1)", "QLabel", "Step Time On (ms):");
        row("StepTimeTF", "QLineEdit", "", "Time in ms pulse ON");
        row("LptL(1)", "QLabel", "Step Time Off (ms)");
        row("StepTimeOffTF", "QLineEdit", "", "Time in ms pulse OFF");
        row("StepSizeL", "QLabel", "Step Size (microns):");
        row("StepSizeTF", "QLineEdit", "", "One step equals X microns at the focus plane");
        row("Frame2(0)", "QGroupBox", "Focuser Type");
        row("optType(0)", "QRadioButton", "Absolute", "Simulate on absolute focuser");
        row("optType(1)", "QRadioButton", "Relative", "Simulate a relative focuser");
        row("chkHalfStep", "QCheckBox", "Half Step", "Half step motor");
        row("chkFullTorque", "QCheckBox", "Full Torque", "Full torque stepping to motor");
        row("chkCoilsOff", "QCheckBox", "Coils Off", "Turn coils off after stepping");
        row("Label8(0)", "QLabel", "Phase  Select");
        row("phaseSelectTF", "QLineEdit", "", "Select phase order for motor driving, 0-1-2fwd,3-4-5rev");
        row("chkReverse", "QCheckBox", "Reverse Direc", "Reverse direction of focuser");
        row("cmdResetPos", "QPushButton", "Reset Position");
        // The class name comes from the meta-object, which includes the namespace, so a class of
        // the project is written with its prefix and a Qt class without one.
        row("picASCOM", "kelto::ClickablePicture", "ASCOM");
        row("chkAlwaysTop", "QCheckBox", "Always on Top", "Focus handset will float on top");
        row("cmdAdvanced", "QPushButton", "Advanced >>");
        // The ampersand marks the shortcut letter and is part of the button's text, so it belongs
        // in the expected caption.
        row("cmdCancel", "QPushButton", "&Cancel");
        row("cmdOK", "QPushButton", "&OK");
        row("Frame3", "QGroupBox", "Capabilities");
        row("chkCanTemp", "QCheckBox", "Temperature Sensor Detected", "Has a temp probe");
        row("chkCanTempComp", "QCheckBox", "Temperature Compensation", "Allow temperature compensation");
        row("chkCanStepSize", "QCheckBox", "Step Size", "Allow Step Size to be programatically returned");
        row("chkSynchronous", "QCheckBox", "Appy Backlash on Temp comp", "If temp comp then also apply backlash");
        row("chkCanHalt", "QCheckBox", "Halt", "Allow Halt programatically");
        row("chkBacklashDir", "QCheckBox", "Backlash Dir = IN",
            "If checked w/Backlash enabled then backilash on IN direction, else OUT direction");
        row("Frame4(1)", "QGroupBox", "Temperature ");
        row("TempCurL(0)", "QLabel", "Current Temperature:");
        row("TempCurTF", "QLineEdit", "", "Current temp");
        row("TempMaxL(1)", "QLabel", "Delta T");
        row("TempMaxTF", "QLineEdit", "", "Do temp comp if temp changes by this amount");
        row("TempStepsL(1)", "QLabel", "Steps / DeltaT:");
        row("TempStepsTF", "QLineEdit", "", "Focuser position change perDelta T change");
        row("chkCentigrade", "QCheckBox", "Centigrade", "Report temps in Centigrade");
        row("TempMinL(1)", "QLabel", "Comp backlash:");
        row("BacklashCompTF", "QLineEdit", "", "Steps for backlash when temp comp");
        row("TempPeriodL(0)", "QLabel", "# reading to average");
        row("TempAvgCntTF", "QLineEdit", "", "Take this # of readings then average, max = 300");
        // clang-format on
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, caption);
        QFETCH(QString, toolTip);
        Fixture f;
        auto *w = f.dialog->findChild<QWidget *>(name);
        // Stops the test with the widget's name when nothing is found, before the null pointer
        // would be used below.
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
        // Rows for line edits and the port list leave the caption empty, since what these show is
        // a value and not part of the design.
        if (!caption.isEmpty())
            QCOMPARE(captionOf(w), caption);
        QCOMPARE(w->toolTip(), toolTip);
    }

    void designAndLoadState()
    {
        Fixture f;
        frmSetup &d = *f.dialog;
        // Everything up to Load() is the state straight after construction; the checks after it
        // cover what loading adds.
        QCOMPARE(d.windowTitle(), QStringLiteral("ASCOM ZEPRA KELTO Stepper Focuser"));
        QCOMPARE(d.palette().color(QPalette::Window), QColor(Qt::black));
        QCOMPARE(d.chkCoilsOff->palette().color(QPalette::WindowText), QColor(Qt::white));
        QVERIFY(!d.gPort->isEditable());
        // The entries run from COM 1 to COM 36, so the list index is the port number less one. The
        // port tests below rely on this.
        QCOMPARE(d.gPort->count(), 36);
        QCOMPARE(d.gPort->itemText(0), QStringLiteral("COM 1"));
        QCOMPARE(d.gPort->itemText(35), QStringLiteral("COM 36"));
        // isHidden() is used because the dialog has not been shown: isVisible() would be false for
        // every child and prove nothing.
        for (QWidget *w :
             QList<QWidget *>{d.StepTimeTF, d.stepTimeMS_1, d.StepTimeOffTF, d.LptL_1, d.chkReverse, d.chkCanHalt})
            QVERIFY2(w->isHidden(), qPrintable(w->objectName()));
        QVERIFY(!d.chkReverse->isEnabled());
        // The step-size field and its label are checked by position instead: they start at or
        // beyond the frame's height. hiddenStepSizeNeverTakesTheFocus() covers what this means for
        // the keyboard.
        QVERIFY(d.StepSizeTF->y() >= d.Frame1->height());
        QVERIFY(d.StepSizeL->y() >= d.Frame1->height());
        QVERIFY(d.chkAlwaysTop->isChecked());
        QVERIFY(!d.Result());
        QVERIFY(!d.AdvancedMode());

        d.Load();
        QCOMPARE(d.lblDriverInfo->text(), QStringLiteral("ZEPRA-Stepper Version 6.0.7"));
        QVERIFY(d.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!d.chkCanTemp->isEnabled());
        // Loading prepares the dialog without showing it; that is left to the caller.
        QVERIFY(!d.isVisible());
    }

    void validatedReads_data()
    {
        // clang-format off
        QTest::addColumn<QString>("property");
        // The text is typed into the field, and fastModeDelay becomes the lower limit for the step
        // time. A value of -9999 is what a getter returns when it refuses. The messages are
        // compared in order, and textAfter tells whether the getter replaced the field's text with
        // a default or left it alone.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("fastModeDelay");
        QTest::addColumn<double>("value");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("textAfter");

        const QString maxStep = "invalid input in Maximum Position";
        const QString maxStepRange = "invalid input in Maximum Position, must be > 0";
        // Unreadable text draws two messages, because the range check still runs on the failed
        // value. The field is then reset to 36000, while a readable 0 draws the range message
        // alone and stays in the field.
        QTest::newRow("MaxStep abc") << "MaxStep" << "abc" << 10 << -9999.0 << QStringList{maxStep, maxStepRange}
                                     << "36000";
        QTest::newRow("MaxStep 0") << "MaxStep" << "0" << 10 << -9999.0 << QStringList{maxStepRange} << "0";
        // 20000.5 lies exactly between two whole numbers and goes to the even one, 20000. The
        // blanks around it are accepted, and the field keeps its text as typed.
        QTest::newRow("MaxStep fraction rounds to even")
            << "MaxStep" << " 20000.5 " << 10 << 20000.0 << QStringList{} << " 20000.5 ";

        const QString stepTimeBad =
            "invalid input in Step Time On, must be MaxStepRate <= StepTime <= 250, now set to 73";
        const QString stepTimeLow = "Step Time On must be: MaxStepRate <= StepTime <= 250, now set to MaxStepRate";
        const QString stepTimeRange =
            "invalid input in Step Time On, must be: MaxStepRate <= StepTime <= 250, now set to 73";
        // Here the getter returns after the first message; the range check, which adds a second
        // one for MaxStep, is not reached.
        QTest::newRow("StepTime x stops at once") << "StepTime" << "x" << 10 << -9999.0 << QStringList{stepTimeBad}
                                                  << "73";
        // A value below the limit is raised, not refused: 5 with a limit of 10 returns 10 along
        // with a message, and the field still shows 5.
        QTest::newRow("StepTime below MaxStepRate") << "StepTime" << "5" << 10 << 10.0 << QStringList{stepTimeLow}
                                                    << "5";
        QTest::newRow("StepTime 251") << "StepTime" << "251" << 10 << -9999.0 << QStringList{stepTimeRange} << "73";
        // With a limit of 0 the typed 0 is not below it, so nothing is raised and the range check
        // refuses it.
        QTest::newRow("StepTime 0 with no limit") << "StepTime" << "0" << 0 << -9999.0 << QStringList{stepTimeRange}
                                                  << "73";
        // Raising comes before the range check: 50 becomes 300, the limit, which is then above 250
        // and refused. Both messages appear in that order.
        QTest::newRow("StepTime raised beyond 250") << "StepTime" << "50" << 300 << -9999.0
                                                    << QStringList{stepTimeLow, stepTimeRange} << "73";
        QTest::newRow("StepTime 250") << "StepTime" << "250" << 10 << 250.0 << QStringList{} << "250";

        const QString phaseBad = "invalid input in Phase select, 0 through ";
        const QString phaseRange = "invalid input in Phase select, 0 through 5, 0-1-2fwd,3-4-5rev";
        QTest::newRow("phaseSelect 6") << "phaseSelect" << "6" << 10 << -9999.0 << QStringList{phaseRange} << "0";
        QTest::newRow("phaseSelect -1") << "phaseSelect" << "-1" << 10 << -9999.0 << QStringList{phaseRange} << "0";
        QTest::newRow("phaseSelect abc") << "phaseSelect" << "abc" << 10 << -9999.0
                                         << QStringList{phaseBad, phaseRange} << "0";
        QTest::newRow("phaseSelect 5") << "phaseSelect" << "5" << 10 << 5.0 << QStringList{} << "5";

        const QString offTime = "invalid input in OFF time, must be: 1 <= OFFtime <= 250";
        // The same text is used for unreadable input and for the range, so "abc" reports it twice.
        QTest::newRow("StepTimeOff abc") << "StepTimeOff" << "abc" << 10 << -9999.0 << QStringList{offTime, offTime}
                                         << "15";
        QTest::newRow("StepTimeOff 0") << "StepTimeOff" << "0" << 10 << -9999.0 << QStringList{offTime} << "15";
        // 250.1 would round to 250 and still is refused, so the upper limit applies to the number
        // as typed. The lower limit, as the next rows show, applies to the rounded one.
        QTest::newRow("StepTimeOff 250.1") << "StepTimeOff" << "250.1" << 10 << -9999.0 << QStringList{offTime}
                                           << "15";
        // Stored rounded to whole milliseconds, halves to even: none may
        // become 0.
        QTest::newRow("StepTimeOff 0.4 rounds to 0") << "StepTimeOff" << "0.4" << 10 << -9999.0
                                                     << QStringList{offTime} << "15";
        QTest::newRow("StepTimeOff 0.5 rounds to 0") << "StepTimeOff" << "0.5" << 10 << -9999.0
                                                     << QStringList{offTime} << "15";
        // 0.6 rounds to 1 and is accepted, but the getter returns the 0.6 that was typed; rounding
        // serves the check alone.
        QTest::newRow("StepTimeOff 0.6 passes") << "StepTimeOff" << "0.6" << 10 << 0.6 << QStringList{} << "0.6";

        // The step time may be 250 at most and never faster than this: a
        // limit above 250 would refuse every later OK.
        const QString fmdBad = "invalid input in Max Step Rate time, must be: 1 <= MaxStepRate <= 250, now set to 10";
        const QString fmdRange = "Invalid input in Max Step Rate time, must be: 1 <= MaxStepRate <= 250, now set to 10";
        QTest::newRow("FastModeDelay 300") << "FastModeDelay" << "300" << 10 << -9999.0 << QStringList{fmdRange}
                                           << "10";
        QTest::newRow("FastModeDelay abc") << "FastModeDelay" << "abc" << 10 << -9999.0
                                           << QStringList{fmdBad, fmdRange} << "10";
        QTest::newRow("FastModeDelay 0.4 rounds to 0") << "FastModeDelay" << "0.4" << 10 << -9999.0
                                                       << QStringList{fmdRange} << "10";
        QTest::newRow("FastModeDelay 251") << "FastModeDelay" << "251" << 10 << -9999.0 << QStringList{fmdRange}
                                           << "10";
        QTest::newRow("FastModeDelay 255") << "FastModeDelay" << "255" << 10 << -9999.0 << QStringList{fmdRange}
                                           << "10";
        QTest::newRow("FastModeDelay 250") << "FastModeDelay" << "250" << 10 << 250.0 << QStringList{} << "250";

        const QString stepSize = "invalid input in StepSize";
        const QString stepSizeRange = "invalid input in StepSize, must be > 0";
        QTest::newRow("StepSize abc") << "StepSize" << "abc" << 10 << -9999.0
                                      << QStringList{stepSize, stepSizeRange} << "10";
        QTest::newRow("StepSize -1") << "StepSize" << "-1" << 10 << -9999.0 << QStringList{stepSizeRange} << "10";
        // Unlike StepTimeOff, this getter returns the rounded number: 4.7 gives 5. The field is
        // not rewritten.
        QTest::newRow("StepSize typed 4.7 is whole microns") << "StepSize" << "4.7" << 10 << 5.0 << QStringList{}
                                                             << "4.7";
        QTest::newRow("StepSize typed 0.4 rounds to 0") << "StepSize" << "0.4" << 10 << -9999.0
                                                        << QStringList{stepSizeRange} << "10";

        const QString maxInc = "invalid input in Max Increment, must be 1000 > MaxInc > 0";
        // The replacement depends on the side that was missed: too large a number becomes 999, the
        // highest allowed, while 0 and unreadable text become 40.
        QTest::newRow("MaxInc 1000") << "MaxInc" << "1000" << 10 << -9999.0 << QStringList{maxInc} << "999";
        QTest::newRow("MaxInc abc") << "MaxInc" << "abc" << 10 << -9999.0 << QStringList{maxInc, maxInc} << "40";
        QTest::newRow("MaxInc 0") << "MaxInc" << "0" << 10 << -9999.0 << QStringList{maxInc} << "40";
        QTest::newRow("MaxInc 999") << "MaxInc" << "999" << 10 << 999.0 << QStringList{} << "999";

        // The current temperature has no range check, so there is a single message, and negative
        // readings such as -99.9 pass.
        QTest::newRow("TempCur abc") << "TempCur" << "abc" << 10 << -9999.0
                                     << QStringList{"invalid input in Current Temp"} << "abc";
        QTest::newRow("TempCur -99.9") << "TempCur" << "-99.9" << 10 << -99.9 << QStringList{} << "-99.9";

        QTest::newRow("TempMax abc") << "TempMax" << "abc" << 10 << -9999.0
                                     << QStringList{"invalid input in Delta T", "invalid input in Delta T, must be > 0"}
                                     << "5";
        QTest::newRow("TempMax 0") << "TempMax" << "0" << 10 << -9999.0
                                   << QStringList{"invalid input in Delta T, must be > 0"} << "5";
        // A fraction is a proper Delta T: it is neither rounded nor refused, as long as it is
        // above 0.
        QTest::newRow("TempMax 0.25") << "TempMax" << "0.25" << 10 << 0.25 << QStringList{} << "0.25";

        const QString avgRange = "invalid input in Temp Avg Count, must be 1 through 300";
        // For the averaging count the limits 1 and 300 are themselves allowed. A refused text
        // stays in the field, with no default put in its place.
        QTest::newRow("TempAvgCnt 301") << "TempAvgCnt" << "301" << 10 << -9999.0 << QStringList{avgRange} << "301";
        QTest::newRow("TempAvgCnt 0") << "TempAvgCnt" << "0" << 10 << -9999.0 << QStringList{avgRange} << "0";
        QTest::newRow("TempAvgCnt abc") << "TempAvgCnt" << "abc" << 10 << -9999.0
                                        << QStringList{"invalid input in Temp Avg Count", avgRange} << "abc";
        QTest::newRow("TempAvgCnt 300") << "TempAvgCnt" << "300" << 10 << 300.0 << QStringList{} << "300";
        QTest::newRow("TempAvgCnt 1") << "TempAvgCnt" << "1" << 10 << 1.0 << QStringList{} << "1";

        // -9999 is a backlash the operator can type, and it equals the value returned on refusal.
        // The empty message list is the one thing that tells the two cases apart.
        QTest::newRow("BacklashComp -9999 silent") << "BacklashComp" << "-9999" << 10 << -9999.0 << QStringList{}
                                                   << "-9999";
        QTest::newRow("BacklashComp abc") << "BacklashComp" << "abc" << 10 << -9999.0
                                          << QStringList{"invalid input in Backlash steps"} << "abc";
        // Negative backlash is accepted, so this property has no range message; just unreadable
        // text is reported.
        QTest::newRow("BacklashComp -20") << "BacklashComp" << "-20" << 10 << -20.0 << QStringList{} << "-20";

        const QString stepsRange = "invalid input in Steps/DeltaT, must be > 0";
        QTest::newRow("TempSteps abc") << "TempSteps" << "abc" << 10 << -9999.0
                                       << QStringList{"invalid input in Steps/DeltaT", stepsRange} << "abc";
        QTest::newRow("TempSteps 0") << "TempSteps" << "0" << 10 << -9999.0 << QStringList{stepsRange} << "0";
        QTest::newRow("TempSteps 10") << "TempSteps" << "10" << 10 << 10.0 << QStringList{} << "10";
        // clang-format on
    }

    void validatedReads()
    {
        QFETCH(QString, property);
        QFETCH(QString, text);
        QFETCH(int, fastModeDelay);
        QFETCH(double, value);
        QFETCH(QStringList, messages);
        QFETCH(QString, textAfter);

        Fixture f;
        // Set before the getter runs, because the step time is compared with this shared value and
        // not with the dialog's own field.
        f.s.g_lFastModeDelay = fastModeDelay;
        const Reader &r = readers()[property];
        // The member pointer from the table picks the line edit out of this fixture's dialog.
        QLineEdit *field = f.dialog->*r.field;
        field->setText(text);
        // Reading is what validates, reports and rewrites the field, so it comes before the other
        // two comparisons and happens just once: a second read could add its messages again.
        QCOMPARE(r.read(*f.dialog), value);
        QCOMPARE(f.messages.texts, messages);
        QCOMPARE(field->text(), textAfter);
    }

    void propertyWrites_data()
    {
        // clang-format off
        QTest::addColumn<QString>("property");
        QTest::addColumn<double>("value");
        // text is what the field shows after the write, and readBack is what the getter then
        // returns.
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("readBack");

        QTest::newRow("MaxStep") << "MaxStep" << 36000.0 << "36000" << 36000.0;
        QTest::newRow("BacklashComp negative") << "BacklashComp" << -20.0 << "-20" << -20.0;
        // A field left as it was reads back the value written, not the
        // rounded text it shows.
        QTest::newRow("StepSize whole microns") << "StepSize" << 2.5 << "3" << 2.5;
        // Writing rounds halves away from zero, so 2.5 is shown as 3, whereas a half typed by the
        // operator goes to the even number.
        QTest::newRow("FastModeDelay half away from zero") << "FastModeDelay" << 2.5 << "3" << 2.5;
        QTest::newRow("StepTimeOff") << "StepTimeOff" << 10.0 << "10" << 10.0;
        // One decimal is shown, so -5.24 appears as "-5.2", but reading still gives -5.24.
        QTest::newRow("TempCur one decimal") << "TempCur" << -5.24 << "-5.2" << -5.24;
        QTest::newRow("TempMax two decimals") << "TempMax" << 5.0 << "5.00" << 5.0;
        // 0.125 is exact in binary and thus a true half at two decimals: it is shown as "0.13",
        // where rounding to even would give "0.12".
        QTest::newRow("TempMax rounded") << "TempMax" << 0.125 << "0.13" << 0.125;
        // clang-format on
    }

    void propertyWrites()
    {
        QFETCH(QString, property);
        QFETCH(double, value);
        QFETCH(QString, text);
        QFETCH(double, readBack);
        Fixture f;
        frmSetup &d = *f.dialog;
        // The setters share their names with the getters and take different types, so each is
        // wrapped to accept a double; the integer ones convert it first. The lambdas hold the
        // dialog by reference and are used within this test only. As with readers(), the keys must
        // match the rows.
        const QMap<QString, std::function<void(double)>> writers{
            {"MaxStep", [&](double v) { d.MaxStep(qint32(v)); }},
            {"BacklashComp", [&](double v) { d.BacklashComp(qint32(v)); }},
            {"StepSize", [&](double v) { d.StepSize(v); }},
            {"FastModeDelay", [&](double v) { d.FastModeDelay(v); }},
            {"StepTimeOff", [&](double v) { d.StepTimeOff(v); }},
            {"TempCur", [&](double v) { d.TempCur(v); }},
            {"TempMax", [&](double v) { d.TempMax(v); }},
        };
        writers[property](value);
        const Reader &r = readers()[property];
        QCOMPARE((d.*r.field)->text(), text);
        QCOMPARE(r.read(d), readBack);
        // Neither writing a good value nor reading it back may show a message.
        QVERIFY(f.messages.texts.isEmpty());
    }

    void resetPosition_data()
    {
        // clang-format off
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<QString>("maxStep");
        QTest::addColumn<int>("position");

        // An absolute focuser is put at half its maximum: 36000 gives 18000. Halves go to the even
        // number, so 101 gives 50 from 50.5 and 103 gives 52 from 51.5.
        QTest::newRow("absolute 36000") << true << "36000" << 18000;
        QTest::newRow("absolute 101, half to even") << true << "101" << 50;
        QTest::newRow("absolute 103, half to even") << true << "103" << 52;
        // A relative focuser starts again at 0, and its maximum is not looked at, so even "abc" in
        // the field makes no difference.
        QTest::newRow("relative") << false << "36000" << 0;
        QTest::newRow("relative ignores the field") << false << "abc" << 0;
        // The 1234 in these rows is the position the test sets beforehand; finding it again shows
        // that the reset was skipped.
        QTest::newRow("absolute abc keeps the position") << true << "abc" << 1234;
        QTest::newRow("absolute empty keeps the position") << true << "" << 1234;
        // 1e12 is a readable number, but it does not fit in a 32-bit position.
        QTest::newRow("absolute beyond 32 bits keeps the position") << true << "1e12" << 1234;
        // clang-format on
    }

    void resetPosition()
    {
        QFETCH(bool, absolute);
        QFETCH(QString, maxStep);
        QFETCH(int, position);
        Fixture f;
        f.s.g_lPosition = 1234;
        f.dialog->Absolute(absolute);
        f.dialog->MaxStepTF->setText(maxStep);
        f.dialog->cmdResetPos->click();
        QCOMPARE(f.s.g_lPosition, position);
        // The button must not go through MaxStep(), which would report "abc" and replace it with
        // 36000. Here the field keeps its text and no message appears.
        QVERIFY(f.messages.texts.isEmpty());
        QCOMPARE(f.dialog->MaxStepTF->text(), maxStep);
    }

    void booleanProperties()
    {
        Fixture f;
        frmSetup &d = *f.dialog;
        // The two radio buttons form one property: optType_0 stands for absolute and optType_1 for
        // relative.
        d.Absolute(false);
        QVERIFY(d.optType_1->isChecked());
        QVERIFY(!d.Absolute());
        d.Absolute(true);
        QVERIFY(d.optType_0->isChecked());
        QVERIFY(d.Absolute());

        // The third state is switched on first, so that the box can be put into it.
        d.chkSynchronous->setTristate(true);
        d.chkSynchronous->setCheckState(Qt::PartiallyChecked);
        QVERIFY(!d.Synchronous()); // a greyed box reads False
        // Writing True has to turn the greyed box into a fully checked one.
        d.Synchronous(true);
        QVERIFY(d.Synchronous());
        d.Reverse(true);
        QVERIFY(d.Reverse());
        d.CoilsOff(true);
        QVERIFY(d.CoilsOff());
        d.CoilsOff(false);
        QVERIFY(!d.CoilsOff());
    }

    void halfStepAndFullTorqueExclude()
    {
        Fixture f;
        frmSetup &d = *f.dialog;
        // The motor can use one of the two stepping modes at a time, and the one set last wins,
        // whether it is set by code or, further down, by a click.
        d.HalfStep(true);
        d.FullTorque(true);
        QVERIFY(d.FullTorque());
        QVERIFY(!d.HalfStep());
        d.HalfStep(true);
        QVERIFY(d.HalfStep());
        QVERIFY(!d.FullTorque());

        d.chkFullTorque->click();
        QVERIFY(d.chkFullTorque->isChecked());
        QVERIFY(!d.chkHalfStep->isChecked());
        d.chkHalfStep->click();
        QVERIFY(d.chkHalfStep->isChecked());
        QVERIFY(!d.chkFullTorque->isChecked());

        // The two exclude each other but neither is compulsory, so both may be off. Radio buttons
        // would not allow that.
        d.HalfStep(false);
        d.FullTorque(false);
        QVERIFY(!d.HalfStep() && !d.FullTorque());
    }

    void advancedMode()
    {
        Fixture f;
        frmSetup &d = *f.dialog;
        // At 15 twips to the pixel, 5760 gives 384, and 4240 gives 282.67, rounded to 283.
        QCOMPARE(d.size(), QSize(384, 283)); // 5760 x 4240 twips
        d.AdvancedMode(true);
        QVERIFY(d.AdvancedMode());
        QCOMPARE(d.size(), QSize(384, 500)); // 7500 twips
        QCOMPARE(d.cmdAdvanced->text(), QStringLiteral("<< Basic"));
        // The button toggles the same state that the property sets, so it must also undo what was
        // done by code, with size and caption following.
        d.cmdAdvanced->click();
        QVERIFY(!d.AdvancedMode());
        QCOMPARE(d.size(), QSize(384, 283));
        QCOMPARE(d.cmdAdvanced->text(), QStringLiteral("Advanced >>"));
        d.cmdAdvanced->click();
        QVERIFY(d.AdvancedMode());
        // The advanced part lies below the basic height.
        QVERIFY(d.Frame3->y() >= 283 && d.Frame4_1->y() >= 283);
        // The driver information has to end above the bottom edge of the enlarged dialog, which is
        // 500 pixels high.
        QVERIFY(d.lblDriverInfo->geometry().bottom() < 500);
    }

    void portListFromProfile_data()
    {
        // clang-format off
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("path");

        // The dialog stores the number with a leading blank, which has to be accepted on reading.
        // Port 7 is entry 6 of the list, and its default device carries the same number as the
        // index.
        QTest::newRow("written by the dialog") << " 7" << 6 << "/dev/ttyUSB6";
        QTest::newRow("written by default") << "2" << 1 << "/dev/ttyUSB1";
        QTest::newRow("last port") << "36" << 35 << "/dev/ttyUSB35";
        // A stored text that names no port from 1 to 36 selects nothing: index -1 and an empty
        // path, with no message.
        QTest::newRow("zero") << "0" << -1 << "";
        QTest::newRow("beyond the list") << "37" << -1 << "";
        QTest::newRow("not a number") << "abc" << -1 << "";
        QTest::newRow("empty") << "" << -1 << "";
        // clang-format on
    }

    void portListFromProfile()
    {
        QFETCH(QString, stored);
        QFETCH(int, index);
        QFETCH(QString, path);
        Fixture f(stored);
        f.dialog->Load();
        QCOMPARE(f.dialog->gPort->currentIndex(), index);
        QCOMPARE(f.dialog->PortPathTF->text(), path);
        // Shown after the first checks, so that the silence required below covers both loading and
        // showing.
        f.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.dialog));
        QVERIFY(f.messages.texts.isEmpty());
    }

    void portChoiceFallsBackOnUpdate()
    {
        Fixture f(QStringLiteral("3"));
        f.dialog->Load();
        // The path follows the list at once, although nothing has been stored yet.
        f.dialog->gPort->setCurrentIndex(10);
        QCOMPARE(f.dialog->PortPathTF->text(), QStringLiteral("/dev/ttyUSB10"));
        // Clicking an unrelated box runs the dialog's update, which takes the port from the
        // settings again. Port 3 is index 2, so the choice of index 10 that was not confirmed is
        // lost.
        f.dialog->chkCanStepSize->click();
        QCOMPARE(f.dialog->gPort->currentIndex(), 2);
        QCOMPARE(f.dialog->PortPathTF->text(), QStringLiteral("/dev/ttyUSB2"));
    }

    void okStoresPortAndPath()
    {
        Fixture f;
        frmSetup &d = *f.dialog;
        d.Load();
        // With unloading forbidden, leaving the dialog only hides it, and the test can go on using
        // it afterwards.
        d.AllowUnload(false);
        d.MaxStepTF->setText(QStringLiteral("abc")); // OK does not validate
        d.gPort->setCurrentIndex(4);
        // The operator edits the path while the dialog is up (showing it
        // refreshes the field from the port map).
        QTimer::singleShot(0, &d, [&d] {
            d.PortPathTF->setText(QStringLiteral(" /dev/ttyACM0 "));
            d.cmdOK->click();
        });
        d.exec();
        QVERIFY(d.Result());
        QVERIFY(!d.isVisible());
        QVERIFY(f.messages.texts.isEmpty());

        // A second store on the same folder reads what is on disk, so the checks prove that OK
        // saved the settings and did not just change them in memory.
        ProfileStore reread(f.dir.path());
        reread.load();
        // Index 4 is port 5, stored with the dialog's leading blank. The path beside it has lost
        // the blanks typed around it.
        QCOMPARE(reread.Read(DriverId, ComPortKey), QStringLiteral(" 5"));
        QCOMPARE(PortMap(reread).devicePath(5), QStringLiteral("/dev/ttyACM0"));

        // An emptied path gives the port its default device again.
        d.PortPathTF->clear();
        // OK works on the hidden dialog too; the path field must then show the default device for
        // port 5.
        d.cmdOK->click();
        QCOMPARE(PortMap(f.store).devicePath(5), QStringLiteral("/dev/ttyUSB4"));
        QCOMPARE(d.PortPathTF->text(), QStringLiteral("/dev/ttyUSB4"));
    }

    // Cancel, Escape and the close box all leave a showing undecided, also
    // after an earlier showing ended in OK; the port stays as stored.
    void leavingWithoutOk_data()
    {
        // clang-format off
        QTest::addColumn<QString>("way");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close box") << "close";
        // clang-format on
    }

    void leavingWithoutOk()
    {
        QFETCH(QString, way);
        Fixture f;
        frmSetup &d = *f.dialog;
        d.Load();
        d.AllowUnload(false);
        // The first showing ends in OK, so that Result() is true beforehand and the second showing
        // has something to reset.
        QTimer::singleShot(0, d.cmdOK, &QPushButton::click);
        d.exec();
        QVERIFY(d.Result());

        QTimer::singleShot(0, &d, [&d, way] {
            // A different port is chosen before leaving, so that the check of the stored port
            // below can tell a discarded choice from a stored one.
            d.gPort->setCurrentIndex(8);
            if (way == "cancel")
                d.cmdCancel->click();
            else if (way == "escape")
                QTest::keyClick(&d, Qt::Key_Escape);
            else
                d.close();
        });
        d.exec();
        QVERIFY(!d.Result());
        QVERIFY(!d.isVisible());
        QCOMPARE(f.store.Read(DriverId, ComPortKey), QStringLiteral("2"));
        // The dialog is hidden but still the one registered in the state, since unloading was
        // forbidden.
        QVERIFY(f.s.g_oSetup && f.s.g_oSetup->window() == &d);
    }

    // OK with the port the settings already name leaves its stored text as
    // it was; another port is stored in the dialog's form.
    void okStoresAChangedPortOnly()
    {
        Fixture f;
        frmSetup &d = *f.dialog;
        d.Load();
        d.cmdOK->click();
        // The fixture stored "2" without a blank. Had OK written the port regardless, the text
        // would now be " 2".
        QCOMPARE(f.store.Read(DriverId, ComPortKey), QStringLiteral("2"));
        d.gPort->setCurrentIndex(2);
        d.cmdOK->click();
        QCOMPARE(f.store.Read(DriverId, ComPortKey), QStringLiteral(" 3"));
    }

    // The operator walks the dialog with Tab: the step-size field, which
    // lies where nobody can see it, is never reached, even while enabled.
    void hiddenStepSizeNeverTakesTheFocus()
    {
        Fixture f;
        frmSetup &d = *f.dialog;
        d.Load();
        d.cmdAdvanced->click();
        // Enables the step-size field; a disabled one would be passed over by Tab anyway, and the
        // test would prove nothing.
        d.chkCanStepSize->click();
        QVERIFY(d.StepSizeTF->isEnabled());
        d.show();
        d.activateWindow();
        // Keyboard focus exists only in an active window; before that QApplication::focusWidget()
        // may be null.
        QVERIFY(QTest::qWaitForWindowActive(&d));
        d.MaxStepTF->setFocus();
        QList<QWidget *> reached;
        // 80 steps are more than the dialog has controls, so the walk goes right round the Tab
        // order at least once.
        for (int i = 0; i < 80; ++i) {
            // The key goes to whichever widget has the focus at that moment, so each pass moves on
            // from where the last one ended.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget();
        }
        // Two fields from the same frame must be among those reached. This shows that the walk
        // came past the place where the step-size field would have been.
        QVERIFY(reached.contains(d.MaxIncTF) && reached.contains(d.FastModeDelayTF));
        QVERIFY(!reached.contains(d.StepSizeTF));
    }

    void unloadOnlyWhenAllowed()
    {
        Fixture f;
        QPointer<frmSetup> d(f.dialog);
        d->Load();
        d->AllowUnload(false);
        d->Unload();
        // Gives the event loop a turn, so that a deferred delete, had one been posted, would run
        // and turn the pointer null before the check.
        QTest::qWait(0);
        QVERIFY(d);
        QVERIFY(f.s.g_oSetup && f.s.g_oSetup->window() == d.data());

        d->AllowUnload(true);
        d->show();
        d->close();
        // The state lets go of the dialog at once, during close(), while the object itself is
        // deleted later. Hence the plain check here and the one that waits below.
        QVERIFY(!f.s.g_oSetup); // unloaded
        QTRY_VERIFY(!d);
    }

    void updateSetupControls_data()
    {
        // clang-format off
        QTest::addColumn<bool>("probe");
        QTest::addColumn<bool>("allowComp");
        QTest::addColumn<bool>("synchronous");
        // The expected columns follow from the first three: the temperature controls need a probe,
        // the backlash controls need a probe and the synchronous box, and compensation needs a
        // probe and permission.
        QTest::addColumn<bool>("tempControls");
        QTest::addColumn<bool>("backlashControls");
        QTest::addColumn<bool>("tempComp");

        QTest::newRow("no probe") << false << true << true << false << false << false;
        QTest::newRow("probe, compensation allowed, synchronous") << true << true << true << true << true << true;
        QTest::newRow("probe, not synchronous") << true << true << false << true << false << true;
        QTest::newRow("probe, compensation not allowed") << true << false << true << true << true << false;
        // clang-format on
    }

    void updateSetupControls()
    {
        QFETCH(bool, probe);
        QFETCH(bool, allowComp);
        QFETCH(bool, synchronous);
        QFETCH(bool, tempControls);
        QFETCH(bool, backlashControls);
        QFETCH(bool, tempComp);
        Fixture f;
        frmSetup &d = *f.dialog;
        d.Load();
        // Both flags start as the opposite of what the row expects, so an update that did nothing
        // would be noticed.
        f.s.g_bTempProbe = !probe;
        f.s.g_bTempComp = !tempComp;
        // The flows set these boxes by code; each change runs the update.
        d.chkCanTempComp->setChecked(allowComp);
        d.chkSynchronous->setChecked(synchronous);
        d.chkCanTemp->setChecked(probe);

        for (QWidget *w : QList<QWidget *>{d.chkCanTempComp, d.TempCurTF, d.TempMaxTF, d.TempAvgCntTF, d.chkCentigrade,
                                           d.chkSynchronous, d.TempStepsTF})
            QVERIFY2(w->isEnabled() == tempControls, qPrintable(w->objectName()));
        QCOMPARE(d.BacklashCompTF->isEnabled(), backlashControls);
        QCOMPARE(d.chkBacklashDir->isEnabled(), backlashControls);
        // The probe box shows what was detected, so it stays disabled even when a probe is
        // present.
        QVERIFY(!d.chkCanTemp->isEnabled());
        QCOMPARE(f.s.g_bTempProbe, probe);
        if (probe)
            QCOMPARE(f.s.g_bTempComp, tempComp);
        else
            QCOMPARE(f.s.g_bTempComp, !tempComp); // untouched without a probe
    }

    void typeAndStepSizeEnablement()
    {
        Fixture f;
        frmSetup &d = *f.dialog;
        d.Load();
        d.Absolute(false);
        // A relative focuser has no maximum position to enter; choosing absolute again must give
        // the field back.
        QVERIFY(!d.MaxStepTF->isEnabled());
        d.optType_0->click();
        QVERIFY(d.MaxStepTF->isEnabled());
        // Set by code the first time and by a click the second, as both ways have to update the
        // field.
        d.chkCanStepSize->setChecked(true);
        QVERIFY(d.StepSizeTF->isEnabled());
        d.chkCanStepSize->click();
        QVERIFY(!d.StepSizeTF->isEnabled());
    }

    void centigradeRestartsTheTemperature()
    {
        Fixture f;
        frmSetup &d = *f.dialog;
        // Counts the requests for a fresh temperature reading, which is needed whenever the unit
        // changes.
        QSignalSpy restarts(&d, &frmSetup::readTemperatureRequested);
        d.chkCentigrade->click();
        QCOMPARE(restarts.count(), 1);
        QVERIFY(d.Centigrade());
        d.Centigrade(true); // no change, no click
        QCOMPARE(restarts.count(), 1);
        // A write that does change the box counts like a click and asks for one more reading.
        d.Centigrade(false);
        QCOMPARE(restarts.count(), 2);
        QVERIFY(!d.Centigrade());
    }

    void ascomPictureOpensTheStoredAddress()
    {
        Fixture f;
        RecordingShell shell;
        f.s.shell = &shell;
        // The dialog has to be on screen for the simulated mouse click on the picture.
        f.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.dialog));
        QTest::mouseClick(f.dialog->picASCOM, Qt::LeftButton);
        // Stored between the two clicks: the first uses the built-in address, the second must look
        // the setting up anew and strip the blanks around it.
        f.store.Write(QStringLiteral("kelto-focuser.platform"), QStringLiteral("AscomUrl"),
                      QStringLiteral(" https://example.org/ascom "), QStringLiteral("Links"));
        QTest::mouseClick(f.dialog->picASCOM, Qt::LeftButton);
        QCOMPARE(shell.urls, (QStringList{"https://ascom-standards.org/", "https://example.org/ascom"}));
    }

    void centigradeSetsTheHandBoxLabel()
    {
        Fixture f;
        frmHandBoxT handBox(f.s);
        test::attachHandBox(f.s, handBox);
        frmSetup &d = *f.dialog;
        d.Centigrade(true);
        QCOMPARE(handBox.TempL->text(), QStringLiteral("Temp (°C):"));
        d.chkCentigrade->click();
        QCOMPARE(handBox.TempL->text(), QStringLiteral("Temp (°F):"));
        // The label is overwritten on purpose: reading Centigrade() must put the right unit back,
        // so this getter changes the hand box besides returning a value.
        handBox.TempL->setText(QStringLiteral("Temp :"));
        QVERIFY(!d.Centigrade());
        QCOMPARE(handBox.TempL->text(), QStringLiteral("Temp (°F):"));
        // The hand box is declared after the fixture and so is destroyed before it. The pointer is
        // cleared so that deleting the dialog afterwards cannot reach a hand box that is gone.
        f.s.g_oHandBox = nullptr;
    }

    void handBoxFollowsTheCapabilityBoxes()
    {
        Fixture f;
        frmHandBoxT handBox(f.s);
        test::attachHandBox(f.s, handBox);
        frmSetup &d = *f.dialog;
        d.Load();

        // A probe known to the driver, compensation allowed in the dialog.
        f.s.g_bCanTemp = true;
        // Permission is set before the probe box, so that it is already in place when the change
        // of the probe box runs the update and carries both to the hand box.
        d.chkCanTempComp->setChecked(true);
        d.chkCanTemp->setChecked(true);
        QVERIFY(handBox.AllowTempCompCB->isEnabled());
        QCOMPARE(frmHandBoxT::checkValue(handBox.AllowTempCompCB), 1);
        QCOMPARE(frmHandBoxT::checkValue(handBox.TempCompCB), 1);
        QVERIFY(f.s.g_bTempProbe && f.s.g_bTempComp);

        // Withdrawing permission in the dialog has to clear the hand box's copy and stop
        // compensation, although the probe is still there.
        d.chkCanTempComp->click();
        QCOMPARE(frmHandBoxT::checkValue(handBox.AllowTempCompCB), 0);
        QVERIFY(!f.s.g_bTempComp);

        // The probe is gone.
        f.s.g_bCanTemp = false;
        // The driver's own flag is cleared first; changing the box then runs the update that
        // disables the hand box's control.
        d.chkCanTemp->setChecked(false);
        QVERIFY(!handBox.AllowTempCompCB->isEnabled());
        QCOMPARE(frmHandBoxT::checkValue(handBox.TempCompCB), 0);
        QVERIFY(!f.s.g_bTempProbe);
        // Cleared for the same reason as in the previous test: the local hand box is destroyed
        // before the fixture.
        f.s.g_oHandBox = nullptr;
    }
};

QTEST_MAIN(tst_SetupDialog)
#include "tst_SetupDialog.moc"
