// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/SetupForm.h"
#include "core/Shell.h"
#include "core/WorkRequests.h"
#include "platform/ProfileStore.h"
#include "support/RecordingMessages.h"
#include "support/WindowSet.h"
#include "ui/ClickablePicture.h"
#include "ui/WindowsDisplay.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"
#include "ui/frmShowT.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

using namespace kelto;

namespace {

// The desktop's browser service, remembering what it was asked to open.
class RecordingShell : public Shell {
public:
    // Answers true like a browser that opened, so code under test takes its success path and
    // nothing leaves the test. The addresses pile up in call order until init empties the list.
    bool openUrl(const QString &url) override
    {
        urls << url;
        return true;
    }
    QStringList urls;
};

// Reads the visible text by widget type, for the caption column of controls_data. A slider or
// picture has no text and gives a null QString, which compares equal to the empty captions in the
// table.
QString captionOf(const QWidget *w)
{
    if (auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    // QAbstractButton is the common base of QPushButton and QCheckBox, so one cast serves both
    // kinds of row.
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    if (auto *edit = qobject_cast<const QLineEdit *>(w))
        return edit->text();
    return QString();
}

// Base is the palette role a line edit fills its field with; Window would give the colour of the
// surface around it. The tests read it for the green, white and yellow fields.
QColor background(const QWidget *w) { return w->palette().color(QPalette::Base); }

// The profile name under which the manual step size is stored. The three texts below are compared
// whole, so a changed word in the form's messages fails manualStepEntry.
const QString ManStepKey = QStringLiteral("ManMaxStep");
const QString TooSmall = QStringLiteral("Manual stepsize must be >0");
const QString TooLarge = QStringLiteral("Manual stepsize must be < 1000");
const QString NotNumeric = QStringLiteral("Manual stepsize must be numeric and 1000 > StepSize >0");

} // namespace

// Drives a real, shown frmHandBoxT through clicks, keys and direct calls, and checks the widgets,
// the driver state and the stored profile. Qt Test runs each private slot as a test, once per row
// where a slot of the same name with _data exists, with init before and cleanup after each run. No
// run may therefore lean on what an earlier one left behind.
class tst_HandBox : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // The state keeps plain pointers to the store, the messages and the shell, and the hand box is
    // built on a reference to the state. Each object must outlive the ones that point to it, which
    // is why init builds in this order and cleanup takes down in reverse.
    std::unique_ptr<ProfileStore> store;
    std::unique_ptr<DriverState> state;
    // This recorder and the shell below are plain members, so they live through the whole test run
    // and carry their contents from one test to the next unless init clears them.
    test::RecordingMessages messages;
    RecordingShell shell;
    std::unique_ptr<frmHandBoxT> hb;

    // Takes the name first because most checks want the driver's own section; Read itself wants
    // the id first. It asks the store and not the form, so it shows what was really written.
    QString stored(const QString &name, const QString &id = DriverId, const QString &subkey = QString())
    {
        return store->Read(id, name, subkey);
    }

    // Keys arrive as the window system delivers them: to the native window,
    // which hands them on to the focus widget.
    void key(QEvent::Type type, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier, bool autoRepeat = false)
    {
        // The event carries no text, so a line edit with the focus has no character to insert;
        // tests that need typed letters use QTest::keyClicks instead.
        QKeyEvent event(type, qtKey, mods, QString(), autoRepeat);
        // sendEvent delivers before it returns, so a test can read the button state on the next
        // line. windowHandle() is null until the window has a native handle, so this needs the
        // show() in init.
        QCoreApplication::sendEvent(hb->windowHandle(), &event);
    }

    // These eight start disabled, as controls_data records, and a disabled widget ignores mouse
    // and keyboard. Tests that press or type into them call this first.
    void enableMoveControls()
    {
        // The casts give the braced list a single element type; with QPushButton, QLineEdit and
        // QSlider pointers mixed, the type of the list could not be deduced.
        for (QWidget *w : {static_cast<QWidget *>(hb->cmdIn), static_cast<QWidget *>(hb->cmdOut),
                           static_cast<QWidget *>(hb->ContIN), static_cast<QWidget *>(hb->ContOut),
                           static_cast<QWidget *>(hb->ManStepSize), static_cast<QWidget *>(hb->sldFocusRate),
                           static_cast<QWidget *>(hb->SliderSpeed), static_cast<QWidget *>(hb->cmdPositions)})
            w->setEnabled(true);
    }

private slots:
    // Builds a complete driver around an empty settings directory, so whatever stored() finds
    // later was written during the same run.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        store = std::make_unique<ProfileStore>(dir->path());
        store->load();
        state = std::make_unique<DriverState>();
        // The pointers are set before the form is built, so its constructor already finds a usable
        // profile, message sink and shell in the state.
        state->g_oProfile = store.get();
        state->messages = &messages;
        state->shell = &shell;
        // Left-over entries would break the tests that compare the whole list of messages or
        // addresses.
        messages.clear();
        shell.urls.clear();
        hb = std::make_unique<frmHandBoxT>(*state);
        // Must come after the form exists and before a test attaches a setup dialog:
        // attachSetupDialog looks for this display in the state to hand it the dialog.
        test::attachHandBox(*state, *hb);
        hb->show();
        // Waiting for exposure makes the native window real, which key() depends on, and lets the
        // isVisible() and geometry checks see a laid-out window.
        QVERIFY(QTest::qWaitForWindowExposed(hb.get()));
    }

    // Takes the windows down before the state they refer to, then the store, and the directory
    // last, so nothing is left pointing at a destroyed object while it is being destroyed itself.
    void cleanup()
    {
        // Carries out deletions that are still queued, for instance from a window a test has
        // closed, so that the lookups below do not meet a window which is about to go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The traffic window and the setup dialog are made with plain new and no smart pointer
        // here holds them, so they are deleted by hand. The test on state covers an init that
        // stopped at the directory check, before a state was made.
        if (state && trafficWindowOf(*state))
            delete trafficWindowOf(*state);
        if (state && setupDialogOf(*state))
            delete setupDialogOf(*state);
        hb.reset();
        state.reset();
        store.reset();
        dir.reset();
    }

    // One row per control, with the state it has right after construction. controls() looks each
    // one up by its object name, so renaming a widget means changing its row too.
    void controls_data()
    {
        // clang-format off
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<char>("area"); // L left column, R right-hand panels, H hidden

        // The object name also serves as the row's tag, so a failure names the control. Kind is a
        // class name as the meta-object spells it, with its namespace.
        auto row = [](const char *name, const char *kind, const QString &caption, const QString &tip, bool enabled,
                      char area) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind) << caption << tip << enabled
                                << area;
        };
        row("imgLogo", "kelto::ClickablePicture", "",
            "No web site is set for the driver maker\nor the KELTO focuser controller maker:\n"
            "set DriverMakerUrl and ControllerMakerUrl\nunder kelto-focuser.platform \u2192 Links in the settings file.",
            true, 'L');
        row("PositionL", "QLabel", "Position:", "", true, 'L');
        row("PositionTF", "QLabel", "0", "Current Motor Position", true, 'L');
        row("cmdIn", "QPushButton", "In", "Click to move focuser IN", false, 'L');
        row("cmdOut", "QPushButton", "Out", "Click to move focuser OUT", false, 'L');
        row("sldFocusRate", "QSlider", "", "Set Focus Counter", false, 'L');
        row("StepSizeL", "QLabel", "Manual Steps:", "", true, 'L');
        row("ManStepSize", "QLineEdit", "", "Step size for +/- buttons above", false, 'L');
        row("ContIN", "QPushButton", "CIn", "Continious focus IN", false, 'L');
        row("ContOut", "QPushButton", "COut", "Continious focus OUT", false, 'L');
        row("SliderSpeed", "QSlider", "", "Set steps/second to move focuser at", false, 'L');
        row("Label1", "QLabel", "Steps/sec", "", true, 'L');
        row("StepsSecond", "QLineEdit", "", "Steps per second to move", true, 'L');
        row("Halt", "QPushButton", "Halt",
            "Stop motion from higher level program, will NOT stop a stored Goto in progress", true, 'L');
        // The caption is compared exactly, the leading and the doubled blanks included.
        row("ManualConnect", "QCheckBox", "      Connect to  ZEPRAStepper", "Connect to ZEPRA Kelto", true, 'L');
        row("TempL", "QLabel", "Temp :", "", true, 'L');
        row("TempTF", "QLabel", "0", "Current temperature from Kelto", true, 'L');
        row("TempCompCB", "QCheckBox", "Temperature Sensor Detected", "Has a temp probe", false, 'L');
        row("Pointer_input", "QLineEdit", "", "Focus here for pointer input", true, 'L');
        row("AllowTempCompCB", "QCheckBox", "Allow Auto Temperature compensation",
            "Turn on/off temperature compensation", true, 'L');
        row("cmdSetup", "QPushButton", "Setup", "Bring up Setup dialog", true, 'L');
        row("cmdTraffic", "QPushButton", "Traffic", "Bring up ASCOM messages dialog", true, 'L');
        row("picASCOM", "kelto::ClickablePicture", "", "Click to go to the ASCOM web site", true, 'L');
        row("cmdPositions", "QPushButton", "Position->", "If using an Kelto2, open to saved positions display", false,
            'L');
        // The one hidden control. It is enabled all the same, because hiding a widget leaves
        // isEnabled() alone.
        row("FastMode", "QCheckBox", "Fast Mode", "", true, 'H');

        row("Label7", "QLabel", "Kelto - Stored position: View,Save, Goto, describe", "", true, 'R');
        // The five stored positions share their layout, so their rows are generated. For n = 2 the
        // pattern "Position%1Label" becomes "Position2Label" and the caption becomes "Position
        // 2:".
        for (int n = 0; n < 5; ++n) {
            const QString d = QString::number(n);
            // Returns a QByteArray that lives until the end of the statement using it, which is
            // long enough for row() to copy the characters.
            const auto name = [&](const char *pattern) { return QString::fromLatin1(pattern).arg(n).toLatin1(); };
            row(name("Position%1Label"), "QLabel", "Position " + d + ":", "", true, 'R');
            row(name("Position%1"), "QLineEdit", "", "Saved focus position " + d, true, 'R');
            row(name("SavePosition%1"), "QPushButton", "Save",
                "Click to save current position in position " + d + " for recall later", false, 'R');
            row(name("GotoPosition%1"), "QPushButton", "Goto", "Click to move focuser to saved position " + d, false,
                'R');
            row(name("DescriptionPosition%1"), "QLineEdit", "", "You describe what position " + d + " means", true,
                'R');
        }

        row("Label6", "QLabel", "Kelto -Internal Temperature Compensation Setup", "", true, 'R');
        row("Comp_Temp_ValueL", "QLabel", "DeltaT", "", true, 'R');
        row("Comp_Temp_Value", "QLineEdit", "", "Delta T(degC) for Temp change of focus, fixed poitn 015 = 1.5C", true,
            'R');
        row("Comp_Move_ValueL", "QLabel", "Move/deltaT", "", true, 'R');
        row("Comp_Move_Value", "QLineEdit", "", "Move by this if delta T(degC) Temp change", true, 'R');
        row("Comp_Backlash_ValueL", "QLabel", "Backlash", "", true, 'R');
        row("Comp_Backlash_Value", "QLineEdit", "", "Apply this move if changing direction on Temp comp", true, 'R');
        row("Comp_Timer_ValueL", "QLabel", "Seconds/avg", "", true, 'R');
        row("Comp_Timer_Value", "QLineEdit", "", "Average temperature readings over this # seconds", true, 'R');
        row("CompOff", "QCheckBox", "Off", "Turn off internal compensation", true, 'R');
        // Manual is the one compensation mode that starts disabled, while Off and Automatic can be
        // chosen at once.
        row("CompManual", "QCheckBox", "Manual", "Enable internal manual compensation", false, 'R');
        row("CompAuto", "QCheckBox", "Automatic", "Enable internal compensation", true, 'R');
        row("Prime_For_Manual", "QPushButton", "Prime for manual", "Click to load values for Temp comp to device",
            true, 'R');
        row("Save_Temp_Comp", "QPushButton", "SaveT", "Click to save values for Temp comp to device", true, 'R');
        row("Comp_State_ValueL", "QLabel", "Needs Saving", "", true, 'R');
        row("Comp_State_Value", "QLineEdit", "", "Current state of temp comp, 0 - Off, 1 = Manual, 2 = Auto", false,
            'R');
        row("Last_Comp_TempL", "QLabel", "Last Temp Comp", "", true, 'R');
        row("Last_Comp_Temp", "QLabel", "0", "Last temperature compensated for", true, 'R');
        // clang-format on
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, caption);
        QFETCH(QString, tip);
        QFETCH(bool, enabled);
        QFETCH(char, area);

        // The search goes through the whole widget tree, and exactly one hit is asked for, so a
        // missing name and a duplicate one both fail.
        const QList<QWidget *> found = hb->findChildren<QWidget *>(name);
        QCOMPARE(found.size(), 1);
        QWidget *w = found.first();
        // inherits() accepts a subclass of the kind as well; on failure the message shows the
        // actual class.
        QVERIFY2(w->inherits(kind.toLatin1().constData()), w->metaObject()->className());
        QCOMPARE(captionOf(w), caption);
        QCOMPARE(w->toolTip(), tip);
        QCOMPARE(w->isEnabled(), enabled);

        // Every control fits the window at its design size, each in its own
        // part of it: the left column ends at 2430 twips, the panels start
        // at 2520.
        const QRect g = w->geometry();
        // A hidden control has no place to check, so its row ends here, after its caption, tip and
        // enabled state have been compared.
        if (area == 'H') {
            QVERIFY(!w->isVisible());
            return;
        }
        // isVisible() holds only when the parents are shown too, so this relies on init having
        // shown the window.
        QVERIFY(w->isVisible());
        QVERIFY(!g.isEmpty());
        // geometry() is in the parent's coordinates, so comparing it with the window's rectangle
        // is right for controls placed directly on the window.
        QVERIFY2(
            hb->rect().contains(g),
            qPrintable(
                QStringLiteral("%1 at %2,%3 %4x%5").arg(name).arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())));
        // One pixel is 15 twips: 2430 / 15 = 162 and 2520 / 15 = 168. right() is the last pixel
        // column inside the control, so a left-column control ends at 161 at the latest, and a
        // panel control starts at 168 or beyond.
        if (area == 'L')
            QVERIFY(g.right() < 2430 / 15);
        else
            QVERIFY(g.left() >= 2520 / 15);
    }

    // Checks each pair of shown controls once: with three of them the pairs are 0-1, 0-2 and 1-2.
    // Hidden ones are left out, since they cannot cover anything.
    void controlsDoNotOverlap()
    {
        QList<QWidget *> visible;
        // Direct children share one coordinate system, so their rectangles can be compared as they
        // are. A deeper child would lie inside its own parent and count as an overlap.
        for (QWidget *w : hb->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisible())
                visible << w;
        for (int i = 0; i < visible.size(); ++i)
            for (int j = i + 1; j < visible.size(); ++j)
                QVERIFY2(!visible[i]->geometry().intersects(visible[j]->geometry()),
                         qPrintable(visible[i]->objectName() + " overlaps " + visible[j]->objectName()));
    }

    void appearance()
    {
        QCOMPARE(hb->windowTitle(), QStringLiteral(" ZEPRA KELTO Focuser"));
        // At 15 twips per pixel this is 502 by 439. It is the size before any switch of mode;
        // advancedModeWidths covers the widths after one.
        QCOMPARE(hb->size(), QSize(7530 / 15, 6585 / 15));
        QCOMPARE(hb->palette().color(QPalette::Window), QColor(Qt::black));
        QCOMPARE(hb->PositionL->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(hb->Halt->palette().color(QPalette::Button), QColor(Qt::red));
        QCOMPARE(background(hb->Pointer_input), QColor(Qt::green));
        for (QLineEdit *d : hb->DescriptionPosition) {
            QCOMPARE(background(d), QColor(Qt::white));
            QVERIFY(d->font().bold());
        }
        for (QLabel *l : {hb->PositionTF, hb->TempTF}) {
            QVERIFY(l->font().bold());
            // QFontInfo describes the font in use after matching, where QFont would only repeat
            // the request. The check therefore needs a fixed-pitch font on the machine.
            QVERIFY(QFontInfo(l->font()).fixedPitch());
            // alignment() is a set of flags that may also hold a vertical part, so the bit is
            // tested instead of comparing the whole value.
            QVERIFY(l->alignment() & Qt::AlignRight);
        }
        QVERIFY(hb->PositionTF->frameShape() != QFrame::NoFrame);
        for (QLineEdit *e : {hb->ManStepSize, hb->StepsSecond}) {
            QVERIFY(e->font().bold());
            QVERIFY(e->alignment() & Qt::AlignRight);
        }
        QVERIFY(hb->Label1->font().bold());
        QVERIFY(hb->Label7->font().bold());
        QVERIFY(hb->StoredPosition[0]->alignment() & Qt::AlignHCenter);
        // The sensor box needs its third, greyed state available, which a plain check box does not
        // offer.
        QVERIFY(hb->TempCompCB->isTristate());
        QVERIFY(hb->CompOff->isChecked());
        QVERIFY(!hb->ManualConnect->isChecked());
        // Building and showing the form must not start the timer. Below, the form is also its
        // parent, so the timer is destroyed along with the window.
        QVERIFY(!hb->timer->isActive());
        QCOMPARE(hb->timer->parent(), hb.get());
    }

    // One step per token: "p:In" presses a move button with the left mouse
    // button, "P:In" with the right one, "u:In" releases it, "x:In" disables
    // it; "kd:33"/"ku:33" press and release a key by its Qt key name
    // (PgUp, PgDn, A), "kr:" sends an auto-repeated release and press;
    // "S=n" reads ButtonState, "B=n" BtnState1.
    void buttonCodes_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("script");
        // Reading ButtonState() changes what the next read gives. After a press the first read
        // gives 0 and only notes the press, the second gives the code 1, and later reads give 0
        // since In means a single move. BtnState1() shows the held direction without that delay.
        QTest::newRow("In held: confirm, move once, then nothing")
            << QStringList{"p:In", "B=1", "S=0", "S=1", "S=0", "S=0", "u:In", "B=0", "S=0"};
        // A press must last over two reads to count: released after the first one, it never gives
        // its code.
        QTest::newRow("In released before the second read")
            << QStringList{"p:In", "S=0", "u:In", "S=0", "S=0"};
        QTest::newRow("In released before the first read") << QStringList{"p:In", "u:In", "S=0", "S=0"};
        QTest::newRow("Out held") << QStringList{"p:Out", "B=2", "S=0", "S=2", "S=0"};
        QTest::newRow("right button works as well") << QStringList{"P:In", "S=0", "S=1"};
        // CIn and COut repeat their codes, 3 and 4, for as long as they are held, where In and Out
        // give 1 and 2 just once.
        QTest::newRow("CIn held gives 3 from the second read on")
            << QStringList{"p:CIn", "B=1", "S=0", "S=3", "S=3", "S=3", "u:CIn", "B=0", "S=0"};
        QTest::newRow("COut held") << QStringList{"p:COut", "S=0", "S=4", "S=4", "u:COut", "B=0", "S=0"};
        // The confirmation belongs to one press. Although CIn was already confirmed, Out starts
        // again with a 0, then gives its single 2.
        QTest::newRow("a second press needs its own confirmation")
            << QStringList{"p:CIn", "S=0", "S=3", "u:CIn", "p:Out", "S=0", "S=2", "S=0"};
        QTest::newRow("disabled button does nothing") << QStringList{"x:In", "p:In", "B=0", "S=0", "S=0"};
        // A disabled button never sees its release: disabling it is one.
        QTest::newRow("disabling a held CIn lets go of it")
            << QStringList{"p:CIn", "S=0", "S=3", "x:CIn", "B=0", "S=0"};
        QTest::newRow("disabling a held In before its move")
            << QStringList{"p:In", "x:In", "B=0", "S=0", "S=0"};
        // Nor does a window that has lost the keyboard to another one.
        QTest::newRow("another window takes a held key")
            << QStringList{"kd:PgUp", "S=3", "w:", "B=0", "S=0"};
        QTest::newRow("another window takes a held button")
            << QStringList{"p:COut", "S=0", "S=4", "w:", "B=0", "S=0"};
        // A key needs no confirming read, unlike a button: the first read already gives 3. Page Up
        // counts as direction 1, the same as In and CIn.
        QTest::newRow("Page Up held: 3 from the first read")
            << QStringList{"kd:PgUp", "B=1", "S=3", "S=3", "ku:PgUp", "S=0", "B=0"};
        QTest::newRow("Page Down held") << QStringList{"kd:PgDn", "S=4", "ku:PgDn", "S=0"};
        // The release is not matched to the key that was pressed, so letting go of A also ends a
        // held Page Up. The focuser stops rather than running on.
        QTest::newRow("another key's release ends it")
            << QStringList{"kd:PgUp", "kd:A", "S=3", "ku:A", "S=0", "B=0"};
        QTest::newRow("other keys leave it alone") << QStringList{"kd:A", "S=0", "B=0"};
        // While a key is held, auto-repeat arrives as pairs of release and press. If such a
        // release were taken as real, motion would stop and start again with each repeat.
        QTest::newRow("auto-repeat does not interrupt a held key")
            << QStringList{"kd:PgUp", "kr:PgUp", "kr:PgUp", "S=3", "B=1", "ku:PgUp", "S=0"};
        // The key hides the button while both are down. Reads made meanwhile do not confirm the
        // button: after the key is released COut first gives 0, and then its 4.
        QTest::newRow("a held key wins over a held button")
            << QStringList{"p:COut", "kd:PgUp", "S=3", "B=1", "ku:PgUp", "S=0", "S=4"};
        // clang-format on
    }

    // Plays a script token by token against the live form. The order of the S= tokens matters,
    // because each one is a real read that moves the button logic on.
    void buttonCodes()
    {
        QFETCH(QStringList, script);
        enableMoveControls();
        // A second top-level window, there for the "w:" step to take the activation away from the
        // hand box.
        QWidget otherWindow;
        otherWindow.show();
        // Scripts must use the names in these two maps; value() would give a null button or key 0
        // for another name.
        const QHash<QString, QPushButton *> buttons{
            {"In", hb->cmdIn}, {"Out", hb->cmdOut}, {"CIn", hb->ContIN}, {"COut", hb->ContOut}};
        const QHash<QString, int> keys{{"PgUp", Qt::Key_PageUp}, {"PgDn", Qt::Key_PageDown}, {"A", Qt::Key_A}};
        // Gives the keys a fixed receiver, a line edit that passes the paging keys on to the
        // window.
        hb->Pointer_input->setFocus();

        for (const QString &step : script) {
            // Takes what follows the first colon, "CIn" for "p:CIn". The S= and B= tokens have no
            // colon, so arg is empty there and they cut their number off with mid(2).
            const QString arg = step.section(QLatin1Char(':'), 1);
            if (step.startsWith("S=")) {
                // Both sides are turned into int, because QCOMPARE wants the same type on each
                // side.
                QCOMPARE(int(hb->ButtonState()), step.mid(2).toInt());
            } else if (step.startsWith("B=")) {
                QCOMPARE(int(hb->BtnState1()), step.mid(2).toInt());
            } else if (step.startsWith("p:")) {
                QTest::mousePress(buttons.value(arg), Qt::LeftButton);
            } else if (step.startsWith("P:")) {
                QTest::mousePress(buttons.value(arg), Qt::RightButton);
            } else if (step.startsWith("u:")) {
                QTest::mouseRelease(buttons.value(arg), Qt::LeftButton);
            } else if (step.startsWith("x:")) {
                buttons.value(arg)->setEnabled(false);
            } else if (step.startsWith("w:")) {
                // Activates the hand box first, so that the next line is a real loss of activation
                // even if the window was not active before.
                QApplication::setActiveWindow(hb.get());
                QApplication::setActiveWindow(&otherWindow);
            } else if (step.startsWith("kd:")) {
                key(QEvent::KeyPress, keys.value(arg));
            } else if (step.startsWith("ku:")) {
                key(QEvent::KeyRelease, keys.value(arg));
            } else if (step.startsWith("kr:")) {
                // Release before press, both flagged as auto-repeat, is the order in which a held
                // key reports its repeats.
                key(QEvent::KeyRelease, keys.value(arg), Qt::NoModifier, true);
                key(QEvent::KeyPress, keys.value(arg), Qt::NoModifier, true);
            } else {
                // A mistyped token stops the row with a failure instead of being passed over,
                // which would leave the row checking less than it says.
                QFAIL(qPrintable("unknown step " + step));
            }
        }
    }

    // Page Up and Down drive the focuser; a slider that has the focus must
    // not also take them as a change of the step size or the speed.
    void slidersLeavePagingKeysAlone()
    {
        enableMoveControls();
        for (QSlider *slider : {hb->sldFocusRate, hb->SliderSpeed}) {
            slider->setFocus();
            // Remembers the value, since a QSlider's own answer to Page Down is to move by a page
            // step. Both sliders must leave the key to the window and stay where they are.
            const int before = slider->value();
            key(QEvent::KeyPress, Qt::Key_PageDown);
            // The first read already gives the code, as keys are not confirmed. The release below
            // must come before the next slider is tried, or its press would start from a held key.
            QCOMPARE(int(hb->ButtonState()), int(BTN_CONT_OUT));
            key(QEvent::KeyRelease, Qt::Key_PageDown);
            QCOMPARE(slider->value(), before);
            QCOMPARE(int(hb->BtnState1()), 0);
        }
    }

    // An unhandled key event travels from the focus widget up through its parents, so a handler at
    // more than one level could log it twice. One line per event is expected, from whichever
    // widget has the focus.
    void keysAreLoggedOnceWhateverHasTheFocus()
    {
        hb->cmdTraffic->click();
        QVERIFY(trafficWindowOf(*state));
        frmShowT *traffic = trafficWindowOf(*state);
        // Key lines are written while this box is ticked, and it has to be ticked from the start
        // for the log below to fill.
        QVERIFY(traffic->chkMove->isChecked());

        // A line edit takes letters but passes Page Up on to its parents.
        hb->Pointer_input->setFocus();
        key(QEvent::KeyPress, Qt::Key_PageUp);
        key(QEvent::KeyRelease, Qt::Key_PageUp);
        // The logged shift number adds 1 for Shift, 2 for Control and 4 for Alt, so Shift with
        // Control gives 3 and the Alt release further down gives 4.
        key(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier);
        hb->DescriptionPosition[1]->setFocus();
        key(QEvent::KeyRelease, Qt::Key_7, Qt::AltModifier);
        // An auto-repeated press leaves no line: the expected log ends with the release of 7, code
        // 55.
        key(QEvent::KeyPress, Qt::Key_PageDown, Qt::ShiftModifier, true);
        QCOMPARE(traffic->logText(), QStringLiteral("CodeD: 33 Shift: 0\r\nCodeU: 33 Shift: 0\r\n"
                                                    "CodeD: 65 Shift: 3\r\nCodeU: 55 Shift: 4"));

        // Unticking silences the log but not the key: the press below is missing from the text,
        // yet ButtonState() still gives 4.
        traffic->chkMove->setChecked(false);
        key(QEvent::KeyPress, Qt::Key_PageDown);
        QVERIFY(!traffic->logText().contains(QStringLiteral("CodeD: 34")));
        QCOMPARE(int(hb->ButtonState()), 4);
    }

    void trafficButtonReusesTheOpenWindow()
    {
        hb->cmdTraffic->click();
        // A QPointer turns null when its object is destroyed, which lets the test see the window
        // go without touching freed memory.
        QPointer<frmShowT> first = trafficWindowOf(*state);
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QVERIFY(first->isWindow());
        first->TrafficLine(QStringLiteral("kept"));
        hb->cmdTraffic->click();
        QCOMPARE(trafficWindowOf(*state), first.data());

        first->close();
        // The window is deleted after close() has returned, from the event loop, so the check is
        // repeated until it holds.
        QTRY_VERIFY(!first);
        // The state must forget the window as well; otherwise the next click would reuse a dead
        // pointer instead of making a fresh, empty window.
        QVERIFY(!trafficWindowOf(*state));
        hb->cmdTraffic->click();
        QVERIFY(trafficWindowOf(*state));
        QVERIFY(trafficWindowOf(*state)->isVisible());
        QVERIFY(trafficWindowOf(*state)->logText().isEmpty());
    }

    // "typed" enters the text key by key into the emptied box; otherwise the
    // text is set at once.  `steps` is the stored size after each change.
    void manualStepEntry_data()
    {
        // clang-format off
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QString>("input");
        // Holds one number per change: as many as there are keys for a typed row, one for a row
        // set at once. The last is also the value expected in the store.
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("finalText");

        // The box is judged after each key. 1, 10 and 100 are accepted in turn; the last 0 makes
        // 1000, which is refused with one message, and the box goes back to 100.
        QTest::newRow("1000 typed") << true << "1000" << QList<int>{1, 10, 100, 100} << QStringList{TooLarge} << "100";
        QTest::newRow("0 typed") << true << "0" << QList<int>{5} << QStringList{TooSmall} << "5";
        QTest::newRow("- typed") << true << "-" << QList<int>{5} << QStringList{TooSmall} << "5";
        // After the refused x the box shows the last accepted text again, and the size stays 1.
        QTest::newRow("1 then x") << true << "1x" << QList<int>{1, 1} << QStringList{NotNumeric} << "1";
        // The four keys make 1, 12, "12." and 12.5. A half goes to the even neighbour, so 12.5 is
        // used as 12 while 13.5 becomes 14. The box keeps the text as typed.
        QTest::newRow("12.5 rounds to even") << true << "12.5" << QList<int>{1, 12, 12, 12} << QStringList{}
                                             << "12.5";
        QTest::newRow("13.5 rounds to even") << true << "13.5" << QList<int>{1, 13, 13, 14} << QStringList{}
                                             << "13.5";
        // Below one step the In button would move out, or nothing would move.
        QTest::newRow("00 is too small") << false << "00" << QList<int>{5} << QStringList{TooSmall} << "5";
        QTest::newRow("0.4 is too small") << false << "0.4" << QList<int>{5} << QStringList{TooSmall} << "5";
        QTest::newRow("999 is the largest") << false << "999" << QList<int>{999} << QStringList{} << "999";
        // The upper limit is tested on the number as entered, before rounding: 999.4 would round
        // to the allowed 999 and is refused nevertheless.
        QTest::newRow("999.4 is already too large") << false << "999.4" << QList<int>{5} << QStringList{TooLarge}
                                                    << "5";
        QTest::newRow("999.6 is too large") << false << "999.6" << QList<int>{5} << QStringList{TooLarge} << "5";
        QTest::newRow("negative numbers are too small") << false << "-5" << QList<int>{5} << QStringList{TooSmall}
                                                        << "5";
        // Blanks do not hinder the number, and an accepted text is not rewritten, so they stay in
        // the box.
        QTest::newRow("blanks around") << false << " 7 " << QList<int>{7} << QStringList{} << " 7 ";
        QTest::newRow("exponent") << false << "1e3" << QList<int>{5} << QStringList{TooLarge} << "5";
        // -5 is called too small, but a number outside the 32-bit integer range is reported as not
        // numeric.
        QTest::newRow("beyond 32 bits") << false << "-3000000000" << QList<int>{5} << QStringList{NotNumeric} << "5";
        QTest::newRow("text") << false << "abc" << QList<int>{5} << QStringList{NotNumeric} << "5";
        // clang-format on
    }

    void manualStepEntry()
    {
        QFETCH(bool, typed);
        QFETCH(QString, input);
        QFETCH(QList<int>, steps);
        QFETCH(QStringList, shown);
        QFETCH(QString, finalText);

        enableMoveControls();
        // Gives each row the same accepted size to fall back on, the 5 that shows up in the rows
        // with a refused input.
        hb->aManStepSize(5);
        hb->ManStepSize->clear();
        QCOMPARE(state->g_lManualStep, 5); // an empty box changes nothing
        // Drops whatever the preparation may have reported, so the comparison below counts the
        // messages of the input alone.
        messages.clear();

        QList<int> seen;
        if (typed) {
            for (QChar c : input) {
                // One key at a time, with the size read after each, shows the steps in between
                // that a single call for the whole text would hide.
                QTest::keyClicks(hb->ManStepSize, QString(c));
                seen << state->g_lManualStep;
            }
        } else {
            hb->ManStepSize->setText(input);
            seen << state->g_lManualStep;
        }
        QCOMPARE(seen, steps);
        // Compares the whole list, so a message shown twice fails as surely as a missing one.
        QCOMPARE(messages.texts, shown);
        QCOMPARE(hb->ManStepSize->text(), finalText);
        QCOMPARE(stored(ManStepKey), QString::number(steps.last()));
    }

    void manualStepFromCodeAndSlider()
    {
        enableMoveControls();
        // Setting the size from code updates the box, the state and the store together, the same
        // as typing does.
        hb->aManStepSize(250);
        QCOMPARE(hb->ManStepSize->text(), QStringLiteral("250"));
        QCOMPARE(state->g_lManualStep, 250);
        QCOMPARE(stored(ManStepKey), QStringLiteral("250"));

        // A refused size leaves the stored one in place.
        hb->aManStepSize(0);
        QCOMPARE(messages.texts, QStringList{TooSmall});
        QCOMPARE(hb->ManStepSize->text(), QStringLiteral("250"));
        QCOMPARE(state->g_lManualStep, 250);

        // The slider feeds the same path: its value appears in the box and is stored. Its maximum
        // of 999 is the largest size the box accepts, so no slider position can be refused.
        hb->sldFocusRate->setValue(40);
        QCOMPARE(hb->ManStepSize->text(), QStringLiteral("40"));
        QCOMPARE(state->g_lManualStep, 40);
        QCOMPARE(stored(ManStepKey), QStringLiteral("40"));
        QCOMPARE(hb->sldFocusRate->maximum(), 999);
    }

    void loadAppliesTheSettings()
    {
        state->g_lManualStep = 20;
        state->g_bFastMode = true;
        // Disabled beforehand so that the check further down proves Load() enabled it.
        hb->cmdIn->setEnabled(false);
        hb->Load();
        QCOMPARE(hb->ManStepSize->text(), QStringLiteral("20"));
        QCOMPARE(hb->sldFocusRate->value(), 20);
        QVERIFY(hb->FastMode->isChecked());
        // The store was empty at init, so this value was written in the course of the test. Flags
        // are stored as the words True and False.
        QCOMPARE(stored(QStringLiteral("FastMode")), QStringLiteral("True"));
        // No sensor known: the sensor box is off and hand moves are allowed.
        QCOMPARE(frmHandBoxT::checkValue(hb->TempCompCB), 0);
        QVERIFY(!hb->AllowTempCompCB->isEnabled());
        QVERIFY(hb->cmdIn->isEnabled());
        QVERIFY(messages.texts.isEmpty());
    }

    void loadKeepsAStepSizeBeyondTheSlider()
    {
        // 1500 is above the slider's maximum of 999, so the slider can only show 999. As a slider
        // move normally sets the step size, Load() must keep that clamped value from coming back
        // and replacing the 1500.
        state->g_lManualStep = 1500;
        hb->Load();
        QCOMPARE(state->g_lManualStep, 1500);
        QCOMPARE(hb->ManStepSize->text(), QStringLiteral("1500"));
        QCOMPARE(hb->sldFocusRate->value(), hb->sldFocusRate->maximum());
    }

    void fastModeFollowsTheBox()
    {
        hb->FastMode->setChecked(true);
        QVERIFY(state->g_bFastMode);
        QCOMPARE(stored(QStringLiteral("FastMode")), QStringLiteral("True"));
        hb->FastMode->setChecked(false);
        QVERIFY(!state->g_bFastMode);
        QCOMPARE(stored(QStringLiteral("FastMode")), QStringLiteral("False"));
    }

    // Clicks the controls as an operator would and checks what each leaves behind: a signal for
    // connecting, the setup dialog and the stored positions, a mark in the state for Halt and the
    // speed slider.
    void operatorRequests()
    {
        enableMoveControls();
        QSignalSpy link(hb.get(), &frmHandBoxT::connectRequested);
        QSignalSpy setup(hb.get(), &frmHandBoxT::setupRequested);
        QSignalSpy save(hb.get(), &frmHandBoxT::savePositionRequested);
        QSignalSpy go(hb.get(), &frmHandBoxT::gotoPositionRequested);

        // The connect procedure ticks and unticks the box itself; only the
        // operator's click asks for a connection.
        hb->ManualConnect->setChecked(true);
        hb->ManualConnect->setChecked(false);
        QCOMPARE(link.count(), 0);
        // Aims at the tick box itself, 4 pixels from the left edge at half height, since a click
        // on empty space beside the caption need not count.
        QTest::mouseClick(hb->ManualConnect, Qt::LeftButton, {}, QPoint(4, hb->ManualConnect->height() / 2));
        QCOMPARE(link.count(), 1);
        QVERIFY(hb->ManualConnect->isChecked());

        hb->cmdSetup->click();
        QCOMPARE(setup.count(), 1);

        // The Save and Goto buttons start disabled, and click() on a disabled button does nothing.
        // Two different slots are used so that a mixed-up index shows.
        for (int n : {2, 4}) {
            hb->SavePosition[n]->setEnabled(true);
            hb->GotoPosition[n]->setEnabled(true);
        }
        hb->SavePosition[2]->click();
        hb->GotoPosition[4]->click();
        QCOMPARE(save.count(), 1);
        // The signal's first argument is the slot's index: 2 for SavePosition[2].
        QCOMPARE(save.first().first().toInt(), 2);
        QCOMPARE(go.count(), 1);
        QCOMPARE(go.first().first().toInt(), 4);

        hb->Halt->click();
        // Halt is kept as a pending request in the state and not sent as a signal, so it is looked
        // up there.
        QVERIFY(haltPending(*state));

        hb->SliderSpeed->setValue(80);
        QVERIFY(state->g_bPushRate);
        // A click that leaves the value as it is still asks for the rate to
        // be sent: at the minimum, a click on the left end changes nothing.
        hb->SliderSpeed->setValue(hb->SliderSpeed->minimum());
        // Moving the slider to its minimum has itself just asked for the rate to be sent. Clearing
        // the flag here makes sure the check below sees the effect of the click.
        state->g_bPushRate = false;
        QTest::mouseClick(hb->SliderSpeed, Qt::LeftButton, {}, QPoint(2, hb->SliderSpeed->height() / 2));
        QCOMPARE(hb->SliderSpeed->value(), hb->SliderSpeed->minimum());
        QVERIFY(state->g_bPushRate);
        QCOMPARE(hb->SliderSpeed->maximum(), 250);
    }

    // The two modes are 7710 / 15 = 514 and 2430 / 15 = 162 pixels wide; the narrow one cuts the
    // window off at the end of the left column.
    void advancedModeWidths()
    {
        enableMoveControls();
        QVERIFY(!hb->AdvancedMode());
        hb->cmdPositions->click();
        QVERIFY(hb->AdvancedMode());
        // The window system may apply a new size late, so the width is polled. The mode itself
        // changes at once and is checked directly.
        QTRY_COMPARE(hb->width(), 7710 / 15);
        QCOMPARE(hb->cmdPositions->text(), QStringLiteral("<-Position"));
        hb->cmdPositions->click();
        QVERIFY(!hb->AdvancedMode());
        QTRY_COMPARE(hb->width(), 2430 / 15);
        QCOMPARE(hb->cmdPositions->text(), QStringLiteral("Position->"));
        // Setting the mode from code must have the same effect on the window as the button has.
        // The height stays at 439 throughout.
        hb->AdvancedMode(true);
        QTRY_COMPARE(hb->width(), 7710 / 15);
        QCOMPARE(hb->height(), 6585 / 15);
    }

    void descriptionsAreStored()
    {
        for (int n = 0; n < 5; ++n) {
            const QString key = QStringLiteral("DescriptionPosition%1").arg(n);
            // Text set from code is stored too, not just what is typed.
            hb->DescriptionPosition[n]->setText(QStringLiteral("slot %1").arg(n));
            QCOMPARE(stored(key), QStringLiteral("slot %1").arg(n));
        }
        // Every keystroke is stored, also the one that empties the box.
        QLineEdit *box = hb->DescriptionPosition[3];
        box->setFocus();
        // setText() left the cursor at the end, so the x lands behind "slot 3".
        QTest::keyClicks(box, QStringLiteral("x"));
        QCOMPARE(stored(QStringLiteral("DescriptionPosition3")), QStringLiteral("slot 3x"));
        box->clear();
        QCOMPARE(stored(QStringLiteral("DescriptionPosition3")), QString());
        // Emptying one box must not touch its neighbour's entry.
        QCOMPARE(stored(QStringLiteral("DescriptionPosition2")), QStringLiteral("slot 2"));
    }

    void tempControls_data()
    {
        // clang-format off
        QTest::addColumn<bool>("canTemp");
        // With a link, the move buttons are left as they are; without one, the calls decide
        // whether hand moves are allowed.
        QTest::addColumn<bool>("linked");
        QTest::addColumn<bool>("allowTempComp");
        QTest::addColumn<QString>("property");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("sensorBox");
        QTest::addColumn<int>("allowBox");
        QTest::addColumn<bool>("allowEnabled");
        QTest::addColumn<bool>("moveEnabled");

        // Before each row the sensor box is unticked, the allow box is
        // enabled only when there is no sensor and the move buttons are
        // disabled, so every change shows.
        QTest::newRow("sensor, greyed request") << true << false << false << "TempComp" << 2 << 1 << 0 << true << true;
        QTest::newRow("no sensor, greyed request") << false << false << false << "TempComp" << 2 << 0 << 0 << false
                                                   << true;
        QTest::newRow("no sensor, ticked request") << false << false << false << "TempComp" << 1 << 0 << 0 << false
                                                   << true;
        // Automatic compensation and hand moves exclude each other, so the buttons stay disabled.
        // In the next row there is no sensor to compensate with, so moves are allowed although the
        // allow box is ticked.
        QTest::newRow("sensor, compensation allowed") << true << false << true << "AllowTempComp" << 1 << 1 << 1
                                                      << true << false;
        QTest::newRow("no sensor, compensation allowed") << false << false << true << "AllowTempComp" << 1 << 0 << 1
                                                         << false << true;
        QTest::newRow("sensor, linked: allow box and buttons untouched")
            << true << true << false << "TempComp" << 1 << 1 << 0 << false << false;
        // The missing sensor disables the allow box even with a link: the preparation enabled it
        // and false is expected. The buttons keep their prepared, disabled state.
        QTest::newRow("no sensor, linked") << false << true << false << "TempComp" << 1 << 0 << 0 << false << false;
        QTest::newRow("greyed allow box") << true << false << false << "AllowTempComp" << 2 << 1 << 2 << true << true;
        // clang-format on
    }

    void tempControls()
    {
        QFETCH(bool, canTemp);
        QFETCH(bool, linked);
        QFETCH(bool, allowTempComp);
        QFETCH(QString, property);
        QFETCH(int, value);
        QFETCH(int, sensorBox);
        QFETCH(int, allowBox);
        QFETCH(bool, allowEnabled);
        QFETCH(bool, moveEnabled);

        state->g_bCanTemp = canTemp;
        state->g_bLinked = linked;
        state->g_bAllowTempComp = allowTempComp;
        // Starts false so that the later comparison shows the flag being raised when a sensor is
        // found.
        state->g_bTempProbe = false;
        // Set to the opposite of what an unlinked call should leave, so that a call which does
        // nothing fails the row.
        hb->AllowTempCompCB->setEnabled(!canTemp);
        for (QPushButton *b : {hb->cmdIn, hb->cmdOut, hb->ContIN, hb->ContOut})
            b->setEnabled(false);

        if (property == QLatin1String("TempComp"))
            hb->TempComp(value);
        else
            hb->AllowTempComp(value);

        QCOMPARE(frmHandBoxT::checkValue(hb->TempCompCB), sensorBox);
        QVERIFY(!hb->TempCompCB->isEnabled());
        QCOMPARE(state->g_bTempProbe, sensorBox == 1);
        QCOMPARE(frmHandBoxT::checkValue(hb->AllowTempCompCB), allowBox);
        QCOMPARE(hb->AllowTempCompCB->isEnabled(), allowEnabled);
        for (QPushButton *b : {hb->cmdIn, hb->cmdOut, hb->ContIN, hb->ContOut})
            QCOMPARE(b->isEnabled(), moveEnabled);
    }

    void temperatureDisplay_data()
    {
        // clang-format off
        QTest::addColumn<bool>("canTemp");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no sensor") << false << 21.5 << "--.-";
        QTest::newRow("reading") << true << 21.5 << "21.5";
        QTest::newRow("negative") << true << -5.24 << "-5.2";
        // 70.25 is exact in binary, so this is a true half: rounding to even would give 70.2, and
        // 70.3 is expected.
        QTest::newRow("rounds half away from zero") << true << 70.25 << "70.3";
        // -99.9 and -88.8 stand for the absence of a reading and are shown as dashes, even with a
        // sensor present.
        QTest::newRow("no reading marker") << true << -99.9 << "--.-";
        QTest::newRow("no sensor marker") << true << -88.8 << "--.-";
        // -99.9 converted from Celsius to Fahrenheit is -99.9 * 1.8 + 32 = -147.82. Markers are
        // recognised by their unconverted value, so this one is displayed like a number.
        QTest::newRow("converted marker is a value") << true << -147.82 << "-147.8";
        QTest::newRow("zero") << true << 0.0 << "0.0";
        // clang-format on
    }

    void temperatureDisplay()
    {
        QFETCH(bool, canTemp);
        QFETCH(double, value);
        QFETCH(QString, shown);
        state->g_bCanTemp = canTemp;
        hb->temp(value);
        QCOMPARE(hb->TempTF->text(), shown);
    }

    void temperatureReachesTheSetupDialog()
    {
        // The dialog has no owner in this function; cleanup finds it through the state and deletes
        // it. As the display is already attached, this call connects the dialog to both the
        // display and the state.
        test::attachSetupDialog(*state, *new frmSetup(*state));
        state->g_bCanTemp = false;
        hb->temp(21.5);
        QCOMPARE(hb->TempTF->text(), QStringLiteral("--.-"));
        // The dialog gets the plain number even where the hand box shows dashes, first for a
        // missing sensor and then for the -99.9 marker. contains() ignores any text around it.
        QVERIFY(setupDialogOf(*state)->TempCurTF->text().contains(QStringLiteral("21.5")));
        state->g_bCanTemp = true;
        hb->temp(-99.9);
        QVERIFY(setupDialogOf(*state)->TempCurTF->text().contains(QStringLiteral("-99.9")));
    }

    void positionDisplay()
    {
        hb->Position(-1234);
        QCOMPARE(hb->PositionTF->text(), QStringLiteral("-1234"));
        // A stored position is shown as the text it came in, so its sign and leading zero survive,
        // while Position() formats a number.
        hb->aPosition0(QStringLiteral("+012345"));
        QCOMPARE(hb->StoredPosition[0]->text(), QStringLiteral("+012345"));
    }

    void changedValuesAreMarked_data()
    {
        // clang-format off
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("yellow");
        // Hides the member of the same name inside this function; here it is the name of the field
        // that shows the compensation state.
        const QString state = QStringLiteral("Comp_State_Value");
        // Changing one of the four values also marks the state field, as the values then differ
        // from what was last saved. Changing the state field marks that field alone.
        for (const char *f : {"Comp_Temp_Value", "Comp_Move_Value", "Comp_Backlash_Value", "Comp_Timer_Value"})
            QTest::newRow(f) << QString::fromLatin1(f) << QStringList{QString::fromLatin1(f), state};
        QTest::newRow("Comp_State_Value") << state << QStringList{state};
        // clang-format on
    }

    void changedValuesAreMarked()
    {
        QFETCH(QString, field);
        QFETCH(QStringList, yellow);
        const QStringList fields{"Comp_Temp_Value", "Comp_Move_Value", "Comp_Backlash_Value", "Comp_Timer_Value",
                                 "Comp_State_Value"};
        // Checked beforehand, since a field that was yellow from the start would make the later
        // comparison pass for no reason.
        for (const QString &f : fields)
            QVERIFY(background(hb->findChild<QLineEdit *>(f)) != QColor(Qt::yellow));

        hb->findChild<QLineEdit *>(field)->setText(QStringLiteral("015"));
        // Compares in both directions: the listed fields must be yellow and the others must not.
        for (const QString &f : fields)
            QCOMPARE(background(hb->findChild<QLineEdit *>(f)) == QColor(Qt::yellow), yellow.contains(f));
    }

    void picturesOpenTheConfiguredSites()
    {
        const QString links = QStringLiteral("Links");
        const QString platform = QStringLiteral("kelto-focuser.platform");

        // Nothing configured: the makers' addresses are skipped, the ASCOM
        // picture has its default.
        QTest::mouseClick(hb->imgLogo, Qt::LeftButton);
        QTest::mouseClick(hb->picASCOM, Qt::LeftButton);
        // The list holds one address after two clicks, so the logo opened nothing.
        QCOMPARE(shell.urls, QStringList{QStringLiteral("https://ascom-standards.org/")});

        shell.urls.clear();
        // Written after the form was built, so the addresses must be read at the time of the click
        // and not kept from construction.
        store->Write(platform, QStringLiteral("DriverMakerUrl"), QStringLiteral("https://driver.example/"), links);
        store->Write(platform, QStringLiteral("ControllerMakerUrl"), QStringLiteral(" https://kelto.example/ "), links);
        store->Write(platform, QStringLiteral("AscomUrl"), QStringLiteral("https://ascom.example/"), links);
        QTest::mouseClick(hb->imgLogo, Qt::LeftButton);
        QTest::mouseClick(hb->picASCOM, Qt::LeftButton);
        // One click on the logo opens both makers' sites, the driver's first, and the blanks
        // around the second address are trimmed. The extra parentheses keep the macro from
        // splitting the braced list at its commas.
        QCOMPARE(shell.urls,
                 (QStringList{QStringLiteral("https://driver.example/"), QStringLiteral("https://kelto.example/"),
                              QStringLiteral("https://ascom.example/")}));
        QVERIFY(messages.texts.isEmpty());
    }

    void closingUnloadsOnce()
    {
        hb->cmdTraffic->click();
        // Watches the traffic window, which has to be destroyed together with the hand box.
        QPointer<frmShowT> traffic = trafficWindowOf(*state);
        test::attachSetupDialog(*state, *new frmSetup(*state));
        state->g_lPosition = 1234;
        // The close box ends the driver: the window goes once the end,
        // which comes from the event loop, has unloaded it.
        QVERIFY(!hb->close());
        // Closing was refused at first; the window disappears once the event loop has run the
        // unload.
        QTRY_VERIFY(!hb->isVisible());
        QVERIFY(!state->g_oSetup); // unloaded
        QTRY_VERIFY(!traffic);
        // Unloading saves the position and the window's place. Left was not in the empty store
        // before, so any text there shows it was written.
        QCOMPARE(stored(QStringLiteral("Position")), QStringLiteral("1234"));
        QVERIFY(!stored(QStringLiteral("Left")).isEmpty());

        // A different position makes a second save visible: if unloading ran again, 99 would
        // replace the stored 1234.
        state->g_lPosition = 99;
        hb->show();
        hb->Unload();
        // Once unloaded, the form no longer holds the close back.
        QVERIFY(hb->close());
        QCOMPARE(stored(QStringLiteral("Position")), QStringLiteral("1234"));
    }

    void unloadGoesOnAfterAFailingStep()
    {
        // A store whose file cannot be read refuses every write, so saving
        // on unload fails; the window still closes.
        QTemporaryDir brokenDir;
        // Used just for the path where a store in this directory keeps its file, so that the test
        // can put unreadable contents there.
        ProfileStore probe(brokenDir.path());
        QFile file(probe.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a settings file");
        // Closing flushes the text to disk, so the load below finds it.
        file.close();
        ProfileStore broken(brokenDir.path());
        // Confirms the premise: the load fails with a DriverError, which leaves this store in the
        // state the test needs.
        QVERIFY_THROWS_EXCEPTION(DriverError, broken.load());

        state->g_oProfile = &broken;
        hb->Unload();
        QVERIFY(!hb->isVisible());
        // The broken store is destroyed when this function returns, before cleanup takes down the
        // form and the state, so the state has to point to the lasting store again.
        state->g_oProfile = store.get();
    }
};

// Supplies main() with the application object the widgets need. The include below brings in the
// generated meta-object code, needed here because the Q_OBJECT class is declared in a source file
// and not in a header.
QTEST_MAIN(tst_HandBox)
#include "tst_HandBox.moc"
