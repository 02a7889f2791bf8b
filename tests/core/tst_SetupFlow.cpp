// SPDX-License-Identifier: GPL-3.0-or-later
#include "ascom/ClientHost.h"
#include "core/DriverError.h"
#include "core/SetupFlow.h"
#include "core/SetupForm.h"
#include "platform/MessageService.h"
#include "support/DriverFixture.h"
#include "support/FileSizeLimit.h"
#include "support/RecordingProfile.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

using namespace kelto;
using test::DriverFixture;

namespace {

// Plays the operator at the modal dialog: each time the dialog is shown,
// the next step runs (it fills fields and presses OK or Cancel); with no
// step left, Cancel.
class Operator : public QObject {
public:
    using Step = std::function<void(frmSetup &)>;

    Operator(frmSetup &dialog, QList<Step> steps) : m_dialog(dialog), m_steps(std::move(steps))
    {
        dialog.installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            ++showings;
            // Once the modal loop runs, as the operator would.
            QTimer::singleShot(0, this, [this] {
                if (m_steps.isEmpty())
                    m_dialog.cmdCancel->click();
                else
                    m_steps.takeFirst()(m_dialog);
            });
        }
        return false;
    }

    int showings = 0;

private:
    frmSetup &m_dialog;
    QList<Step> m_steps;
};

void ok(frmSetup &d) { d.cmdOK->click(); }

// The operator empties a field with the keyboard and types a new text.
void retype(QLineEdit *field, const QString &text)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void cancel(frmSetup &d) { d.cmdCancel->click(); }

// The message boxes on the screen, oldest first.
QList<QMessageBox *> openBoxes()
{
    QList<QMessageBox *> found;
    for (QObject *o : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(o); box && box->isVisible())
            found << box;
    std::sort(found.begin(), found.end(),
              [](const QMessageBox *a, const QMessageBox *b) { return a->text().size() < b->text().size(); });
    return found;
}

QStringList keysOf(const QStringList &writes)
{
    QStringList keys;
    for (const QString &w : writes)
        keys << w.section('=', 0, 0);
    return keys;
}

// Every key both setups take back, in the order they store them (the
// dialog's OK stores the port only when another one was chosen).
// clang-format off
const QStringList TakenKeys{
    "MaxStep", "StepTime", "phaseSelect", "StepTimeOff", "FastModeDelay", "StepSize", "MaxInc", "Absolute",
    "Synchronous", "Centigrade", "Reverse", "HalfStep", "FullTorque", "CoilsOff", "AlwaysOnTop", "AdvancedSetup",
    "Capabilities\\CanTemp", "Capabilities\\CanStepSize", "Capabilities\\CanHalt", "Capabilities\\BacklashDir",
    "Capabilities\\TempMax", "Capabilities\\TempAvgCnt", "Capabilities\\BacklashComp", "Capabilities\\TempSteps"};
// clang-format on

} // namespace

class tst_SetupFlow : public QObject {
    Q_OBJECT

private slots:
    void okStoresEveryValueAndPushesOnTheNextTick()
    {
        DriverFixture f;
        f.openPort();
        test::RecordingProfile recording(f.profile);
        f.s.g_oProfile = &recording;
        f.s.g_lPosition = -120;
        f.s.g_dStepSize = 4.7; // shown as a whole number, but left as it was
        bool handBoxHidden = false;
        Operator op(*setupDialogOf(f.s), {[&](frmSetup &d) {
            handBoxHidden = !handBoxOf(f.s)->isVisible();
            QVERIFY(!f.s.g_oPollTimer->isActive());
            d.StepTimeTF->setText("60");
            d.chkCoilsOff->setChecked(false);
            ok(d);
        }});
        SetupFromHandBox(f.s);

        QVERIFY(handBoxHidden);
        QCOMPARE(op.showings, 1);
        QCOMPARE(keysOf(recording.writes).join(" "), TakenKeys.join(" "));
        QCOMPARE(f.s.g_lStepTime, 60);
        QCOMPARE(f.s.g_dStepSize, 4.7);
        QCOMPARE(f.storedValue("StepSize"), QString("4.7"));
        QVERIFY(handBoxOf(f.s)->isVisible());
        QVERIFY(f.s.g_oPollTimer->isActive());
        QVERIFY(f.s.g_bPushParams);

        f.s.g_oPollTimer->stop();
        f.sim.clearReceived();
        f.ticks(1);
        QVERIFY(!f.s.g_bPushParams);
        const QByteArrayList sent = f.receivedCommands();
        // No Reset Position: the device's counter is left alone, and the
        // driver's position is the one the device reports.
        const QByteArrayList pushed{":CO060#", ":CW0#", ":CF010#", ":CS010#", ":CC0#", ":RP"};
        QCOMPARE(sent.mid(0, pushed.size()), pushed);
        QCOMPARE(f.s.g_lPosition, f.sim.position());
    }

    void rejectedEntryShowsTheDialogAgain()
    {
        DriverFixture f;
        Operator op(*setupDialogOf(f.s), {[](frmSetup &d) {
                                              d.MaxIncTF->setText("500");
                                              d.TempMaxTF->setText("0");
                                              ok(d);
                                          },
                                          cancel});
        SetupFromHandBox(f.s);
        QCOMPARE(op.showings, 2);
        QCOMPARE(f.messages.texts, QStringList{"invalid input in Delta T, must be > 0"});
        // Taken before the rejected field: kept, although the setup ended in Cancel.
        QCOMPARE(f.storedValue("MaxInc"), QString("500"));
        QCOMPARE(f.s.g_lMaxInc, 500);
        QVERIFY(f.s.g_bPushParams);
        QVERIFY(f.s.g_oPollTimer->isActive());
    }

    void notANumberThenCorrected()
    {
        DriverFixture f;
        Operator op(*setupDialogOf(f.s), {[](frmSetup &d) {
                                              d.MaxStepTF->setText("abc");
                                              ok(d);
                                          },
                                          [](frmSetup &d) {
                                              QCOMPARE(d.MaxStepTF->text(), QString("36000"));
                                              d.MaxStepTF->setText("30000");
                                              ok(d);
                                          }});
        SetupFromHandBox(f.s);
        QCOMPARE(op.showings, 2);
        QCOMPARE(f.messages.texts,
                 (QStringList{"invalid input in Maximum Position", "invalid input in Maximum Position, must be > 0"}));
        QCOMPARE(f.storedValue("MaxStep"), QString("30000"));
    }

    // The two rejections of one OK, as the operator sees them: two boxes,
    // the second opened below and to the right of the first, so that
    // neither hides the other.
    void rejectionsOfOneOkOpenApart()
    {
        DriverFixture f;
        MessageService boxes(MessageService::Mode::Interactive);
        f.s.messages = &boxes;
        QList<QMessageBox *> shown;
        Operator op(*setupDialogOf(f.s), {[](frmSetup &d) {
                                              d.optType_0->click(); // Absolute: the maximum position applies
                                              retype(d.MaxStepTF, "abc");
                                              ok(d);
                                          },
                                          [&](frmSetup &d) {
                                              shown = openBoxes();
                                              cancel(d);
                                          }});
        SetupFromHandBox(f.s);
        QCOMPARE(op.showings, 2);
        QCOMPARE(shown.size(), 2);
        const QMessageBox &first = *shown[0];
        const QMessageBox &second = *shown[1];
        QCOMPARE(first.text(), QStringLiteral("invalid input in Maximum Position"));
        QCOMPARE(second.text(), QStringLiteral("invalid input in Maximum Position, must be > 0"));
        QVERIFY(second.x() > first.x() && second.y() > first.y());
        QVERIFY2(!second.geometry().contains(first.geometry().topLeft() + QPoint(1, 1)),
                 qPrintable(
                     QStringLiteral("%1,%2 over %3,%4").arg(second.x()).arg(second.y()).arg(first.x()).arg(first.y())));
        for (QMessageBox *box : shown)
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        QTRY_VERIFY(openBoxes().isEmpty());
    }

    // OK on a dialog the operator did not touch stores what was stored:
    // neither the rounded texts the fields show nor the current reading
    // shown as the temperature.
    void untouchedOkChangesNothingStored_data()
    {
        // clang-format off
        QTest::addColumn<bool>("fromClient");
        QTest::newRow("hand box") << false;
        QTest::newRow("client") << true;
        // clang-format on
    }

    void untouchedOkChangesNothingStored()
    {
        QFETCH(bool, fromClient);
        DriverFixture f;
        // As a start on these stored values would have loaded them.
        f.profile.Write(DriverId, "StepSize", "2.5");
        f.profile.Write(DriverId, "TempMax", "0.125", CapabilitiesSubkey);
        f.s.g_dStepSize = 2.5;
        f.s.g_dTempMax = 0.125;
        const QByteArray before = fileBytes(f.profile.filePath());
        Operator op(*setupDialogOf(f.s), {ok});
        if (fromClient)
            SetupFromClient(f.s);
        else
            SetupFromHandBox(f.s);

        QCOMPARE(op.showings, 1);
        QVERIFY(f.messages.texts.isEmpty());
        QCOMPARE(fileBytes(f.profile.filePath()), before);
        handBoxOf(f.s)->close();
        QCOMPARE(f.storedValue("Temp"), QString("1"));
    }

    // A showing left without OK stores nothing of its edits, although the
    // setup before it ended in OK.
    void leftWithoutOkAfterAnEarlierOk_data()
    {
        // clang-format off
        QTest::addColumn<QString>("way");
        QTest::newRow("close box") << "close";
        QTest::newRow("Escape") << "escape";
        // clang-format on
    }

    void leftWithoutOkAfterAnEarlierOk()
    {
        QFETCH(QString, way);
        DriverFixture f;
        Operator first(*setupDialogOf(f.s), {[](frmSetup &d) {
            retype(d.phaseSelectTF, "3");
            ok(d);
        }});
        SetupFromHandBox(f.s);
        QCOMPARE(f.storedValue("phaseSelect"), QString("3"));

        setupDialogOf(f.s)->removeEventFilter(&first);
        f.s.g_bPushParams = false;
        Operator second(*setupDialogOf(f.s), {[way](frmSetup &d) {
            retype(d.phaseSelectTF, "5");
            if (way == "close")
                d.close();
            else
                QTest::keyClick(&d, Qt::Key_Escape);
        }});
        SetupFromHandBox(f.s);
        QCOMPARE(second.showings, 1);
        QCOMPARE(f.storedValue("phaseSelect"), QString("3"));
        QCOMPARE(f.s.g_lPhaseSelect, 3);
        QVERIFY(f.s.g_bPushParams);
        QVERIFY(handBoxOf(f.s)->isVisible());
    }

    // The disk refuses the settings taken: the operator is told, and the
    // flow still ends as it should (hand box back, timer running, the
    // dialog free to go with the hand box).  A client's setup also gets the
    // error.
    void failedWriteIsShownAndTheFlowEnds_data()
    {
        // clang-format off
        QTest::addColumn<bool>("fromClient");
        QTest::newRow("hand box") << false;
        QTest::newRow("client") << true;
        // clang-format on
    }

    void failedWriteIsShownAndTheFlowEnds()
    {
        QFETCH(bool, fromClient);
        DriverFixture f;
        const qint64 size = fileBytes(f.profile.filePath()).size();
        Operator op(*setupDialogOf(f.s), {[](frmSetup &d) {
            retype(d.phaseSelectTF, "3");
            ok(d);
        }});
        bool clientGotTheError = false;
        {
            test::FileSizeLimit diskFull(rlim_t(size) / 2);
            try {
                if (fromClient)
                    SetupFromClient(f.s);
                else
                    SetupFromHandBox(f.s);
            } catch (const DriverError &e) {
                clientGotTheError = e.description().contains("cannot be written");
            }
        }
        QCOMPARE(clientGotTheError, fromClient);
        QCOMPARE(f.messages.texts.size(), 1);
        QVERIFY2(f.messages.last().contains(f.profile.filePath()) && f.messages.last().contains("cannot be written"),
                 qPrintable(f.messages.last()));
        QCOMPARE(f.storedValue("phaseSelect"), QString("0"));
        QVERIFY(handBoxOf(f.s)->isVisible());
        QVERIFY(f.s.g_oPollTimer->isActive());
        QVERIFY(fromClient ? f.s.g_bPushSetup : f.s.g_bPushParams);
        handBoxOf(f.s)->close();
        QTRY_VERIFY(!f.s.g_oSetup); // unloaded
    }

    // The driver is told to end while the dialog is up (a signal closes
    // the hand box; the last client of a client-started process goes): the
    // settings are saved, and the flow leaves the hand box closed and the
    // timer off, so the process can end.
    void shutdownWhileTheDialogIsUp_data()
    {
        // clang-format off
        QTest::addColumn<bool>("lastClient");
        QTest::newRow("hand box closed") << false;
        QTest::newRow("last client released") << true;
        // clang-format on
    }

    void shutdownWhileTheDialogIsUp()
    {
        QFETCH(bool, lastClient);
        DriverFixture f;
        f.s.g_bStandalone = !lastClient;
        ClientHost host(f.s);
        Focuser *client = host.create();
        QSignalSpy unloaded(handBoxOf(f.s), &frmHandBoxT::unloaded);
        f.s.g_lPosition = 4321;
        Operator op(*setupDialogOf(f.s), {[&](frmSetup &d) {
            retype(d.phaseSelectTF, "3");
            if (lastClient)
                host.release(client);
            else
                handBoxOf(f.s)->close();
        }});
        SetupFromHandBox(f.s);
        QTRY_COMPARE(unloaded.count(), 1);
        QCOMPARE(op.showings, 1);
        QVERIFY(!handBoxOf(f.s)->isVisible());
        QVERIFY(!f.s.g_oPollTimer->isActive());
        QVERIFY(!f.s.g_oSetup); // unloaded
        QCOMPARE(f.storedValue("Position"), QString("4321"));
        QCOMPARE(f.storedValue("phaseSelect"), QString("0"));
    }

    void cancelWritesNothingButStillAsksForThePush()
    {
        DriverFixture f;
        test::RecordingProfile recording(f.profile);
        f.s.g_oProfile = &recording;
        Operator op(*setupDialogOf(f.s), {cancel});
        SetupFromHandBox(f.s);
        QVERIFY(recording.writes.isEmpty());
        QVERIFY(f.s.g_bPushParams);
        QVERIFY(f.s.g_oPollTimer->isActive());
    }

    void reverse_data()
    {
        // clang-format off
        QTest::addColumn<bool>("fromClient");
        QTest::addColumn<QString>("stored");
        QTest::newRow("hand box never reverses") << false << "False";
        QTest::newRow("client keeps the dialog's") << true << "True";
        // clang-format on
    }

    void reverse()
    {
        QFETCH(bool, fromClient);
        DriverFixture f;
        Operator op(*setupDialogOf(f.s), {[](frmSetup &d) {
            d.Reverse(true);
            ok(d);
        }});
        if (fromClient)
            SetupFromClient(f.s);
        else
            SetupFromHandBox(f.s);
        QTEST(f.storedValue("Reverse"), "stored");
        QCOMPARE(f.s.g_bReverse, fromClient);
        QCOMPARE(fromClient ? f.s.g_bPushSetup : f.s.g_bPushParams, true);
    }

    void averagingCountFollowsAtOnce()
    {
        DriverFixture f;
        f.s.g_lTempIndex = 1;
        f.s.g_dTempSamples[1] = 12.5;
        Operator op(*setupDialogOf(f.s), {[](frmSetup &d) {
            d.TempAvgCntTF->setText("10");
            ok(d);
        }});
        SetupFromHandBox(f.s);
        QCOMPARE(f.s.g_dTempAvgSize, 10.0);
        QCOMPARE(f.s.g_lTempIndex, 1);
        QCOMPARE(f.s.g_dTempSamples[1], 12.5);
    }

    void clientSetupRunsTheClientLadderWhenTheVersionWasChanged()
    {
        DriverFixture f;
        f.profile.Write(DriverId, "RegVer", "6.0.1");
        bool absoluteShown = false;
        QString avgShown;
        Operator op(*setupDialogOf(f.s), {[&](frmSetup &d) {
            absoluteShown = d.Absolute();
            avgShown = d.TempAvgCntTF->text();
            cancel(d);
        }});
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("profile\\.json\\.6\\.0\\.1\\.bak"));
        SetupFromClient(f.s);
        // The settings as they were are kept beside the store.
        const QJsonObject kept = QJsonDocument::fromJson(fileBytes(f.dir.filePath("profile.json.6.0.1.bak"))).object();
        QCOMPARE(kept.value(DriverId).toObject().value("").toObject().value("RegVer").toString(), QString("6.0.1"));
        QCOMPARE(f.storedValue("RegVer"), QString("6.0.5"));
        QCOMPARE(f.storedValue("Absolute"), QString("True"));
        QCOMPARE(f.storedValue("Temp"), QString("5"));
        QCOMPARE(f.profile.Read(DriverId, "TempAvgCnt", CapabilitiesSubkey), QString("60"));
        QCOMPARE(f.profile.Read(DriverId, "CanTemp", CapabilitiesSubkey), QString("True"));
        QVERIFY(absoluteShown);
        QCOMPARE(avgShown, QString("60"));
        QVERIFY(f.s.g_bAbsolute);
        QVERIFY(!f.s.g_bCanTemp); // not read by the client load
        QVERIFY(f.s.g_bPushSetup);
    }

    void clientSetupWithoutADisplayIsAnError()
    {
        DriverFixture f;
        f.s.noDisplay = true;
        QVERIFY_THROWS_EXCEPTION(DriverError, SetupFromClient(f.s));
        QVERIFY(!f.s.g_bPushSetup);
        QVERIFY(handBoxOf(f.s)->isVisible());
    }

    void clientCallsAreServedWhileTheDialogIsUp()
    {
        DriverFixture f;
        bool servedMeanwhile = false;
        Operator op(*setupDialogOf(f.s), {[&](frmSetup &d) {
            // A queued call (as the network interface delivers one) runs
            // while the dialog waits.
            QTimer::singleShot(0, [&] { servedMeanwhile = true; });
            QTRY_VERIFY(servedMeanwhile);
            cancel(d);
        }});
        SetupFromHandBox(f.s);
        QVERIFY(servedMeanwhile);
    }

    // One setup at a time: a client's SetupDialog while the operator's
    // dialog is up is refused with the reason, and the operator's setup
    // goes on undisturbed.
    void clientSetupWhileTheDialogIsUpIsRefused()
    {
        DriverFixture f;
        QString refusal;
        Operator op(*setupDialogOf(f.s), {[&](frmSetup &d) {
            try {
                SetupFromClient(f.s);
            } catch (const DriverError &e) {
                refusal = e.description();
            }
            QVERIFY(d.isVisible());
            retype(d.MaxIncTF, QStringLiteral("123"));
            ok(d);
        }});
        SetupFromHandBox(f.s);
        QCOMPARE(refusal,
                 QStringLiteral("The setup dialog is open on the driver's computer: finish the setup there first."));
        QCOMPARE(f.s.g_lMaxInc, 123);
        QVERIFY(f.s.g_bPushParams);
        QVERIFY(!f.s.g_bPushSetup);
    }
};

QTEST_MAIN(tst_SetupFlow)
#include "tst_SetupFlow.moc"
