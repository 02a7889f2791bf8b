// SPDX-License-Identifier: GPL-3.0-or-later
// One relative move against the simulator: the command and log it makes,
// its bookkeeping, the stop of a running move when the button is let go,
// compensation moves, and a controller or port that goes away.

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/Pause.h"
#include "core/SerialPort.h"
#include "motion/MoveRelative.h"
#include "support/DriverFixture.h"
#include "ui/frmHandBoxT.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace kelto;
using kelto::test::DriverFixture;

namespace {

// Turns a thrown DriverError into a return value, so a test can go on to check the port, the
// messages and the state after a failure; an empty result means the move returned normally. Other
// exception types pass through and fail the test. A compFlag of 1 marks a compensation move, and
// the default 0 an ordinary one.
std::optional<DriverError> moveRelative(DriverState &s, qint32 move, qint32 compFlag = 0)
{
    try {
        MoveRelative(s, move, compFlag);
    } catch (const DriverError &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

// Each test sets the driver's state fields, opens the simulated port and makes its moves, then
// compares three things: the bytes the simulator received, where its motor ended up, and what the
// driver recorded. MoveRelative returns while the motor may still be running, so final motor
// positions are read only once it has come to rest.
class tst_MoveRelative : public QObject {
    Q_OBJECT
private slots:
    // In the expected commands the digit after ":F" is the direction (0 lowers the position, 1
    // raises it), the next is the step mode, and the rest is the step count padded to at least
    // three digits. So -12 becomes ":F00012#", while 1500 in half step becomes ":F111500#" with
    // its fourth digit kept.
    void commandLogAndBookkeeping_data()
    {
        // clang-format off
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<bool>("halfStep");
        QTest::addColumn<bool>("fullTorque");
        QTest::addColumn<qint32>("move");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<qint32>("lastMove");
        QTest::addColumn<qint32>("dirNew");
        QTest::addColumn<qint32>("end");
        QTest::addColumn<QString>("log");

        // The wait's line ends whatever line is open: the log's layout.
        QTest::newRow("in by 12") << false << false << false << false << -12 << QByteArray(":F00012#") << -12 << 0
                                  << 988
                                  << "Move: -12\r\ndelta move1: -12Wait to move!\r\nSent move1\r\n"
                                     "Move1 step=: 0 0 012";
        // Only logged against: the whole count goes out in one command.
        QTest::newRow("beyond the largest increment")
            << false << false << true << false << 1500 << QByteArray(":F111500#") << 1500 << 1 << 2500
            << "Move: 1500 (out of range but execute anyway = 1500)\r\ndelta move1: 1500Wait to move!\r\n"
               "Sent move1\r\nMove1 step=: 1 1 1500";
        // In absolute mode the argument is a target: 980 from a start of 1000 gives a delta of
        // -20, and that delta is what is sent and recorded as the last move.
        QTest::newRow("absolute target") << true << false << false << false << 980 << QByteArray(":F00020#") << -20
                                         << 0 << 980
                                         << "Move: 980\r\ndelta move1: -20Wait to move!\r\nSent move1\r\n"
                                            "Move1 step=: 0 0 020";
        // Half step alone would put 1 in the mode digit; with both flags set the digit is 2.
        QTest::newRow("full torque wins") << false << false << true << true << 7 << QByteArray(":F12007#") << 7 << 1
                                          << 1007
                                          << "Move: 7\r\ndelta move1: 7Wait to move!\r\nSent move1\r\n"
                                             "Move1 step=: 1 2 007";
        // The log keeps the requested 10, but the sign is flipped before the command and the
        // bookkeeping: direction 0, last move -10, and 1000 - 10 = 990 at the end.
        QTest::newRow("reversed") << false << true << false << false << 10 << QByteArray(":F00010#") << -10 << 0
                                  << 990
                                  << "Move: 10\r\ndelta move1: 10Wait to move!\r\nSent move1\r\n"
                                     "Move1 step=: 0 0 010";
        // A zero delta sends no command and logs no wait, yet the bookkeeping still runs: last
        // move 0, direction 1, and the compensation temperature is updated as in the other rows.
        QTest::newRow("no steps") << true << false << false << false << 1000 << QByteArray() << 0 << 1 << 1000
                                  << "Move: 1000\r\ndelta move1: 0";
        // clang-format on
    }
    void commandLogAndBookkeeping()
    {
        QFETCH(bool, absolute);
        QFETCH(bool, reverse);
        QFETCH(bool, halfStep);
        QFETCH(bool, fullTorque);
        QFETCH(qint32, move);
        QFETCH(QByteArray, command);
        QFETCH(qint32, lastMove);
        QFETCH(qint32, dirNew);
        QFETCH(qint32, end);
        QFETCH(QString, log);

        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.s.g_bAbsolute = absolute;
        f.s.g_bReverse = reverse;
        f.s.g_bHalfStep = halfStep;
        f.s.g_bFullTorque = fullTorque;
        // The stored position and the simulated motor both start at 1000, so the one "end" column
        // serves for both.
        f.s.g_lPosition = 1000;
        f.s.g_dTempAvg = 7.5;
        f.sim.setPosition(1000);
        f.openPort();
        f.openTraffic();

        QVERIFY(!moveRelative(f.s, move));

        // An empty command column stands for no move at all, not for a list holding one empty
        // command.
        QCOMPARE(f.receivedMoves(), command.isEmpty() ? QByteArrayList{} : QByteArrayList{command});
        QCOMPARE(f.s.g_lLastMove, lastMove);
        QCOMPARE(f.s.g_lDirNew, dirNew);
        // The position read before the move plus the move, without waiting
        // for the motor.
        QCOMPARE(f.s.g_lPosition, end);
        f.sim.waitIdle();
        QCOMPARE(f.sim.position(), end);
        QCOMPARE(f.s.g_dLastCompTemp, 7.5);
        QCOMPARE(f.traffic(), log);
    }

    // The move goes out with or without a probe. Without one, the stored position stays at 1000
    // although five steps were sent, and the last compensation temperature is not touched.
    void compensationMoveWithoutProbeSkipsBookkeeping_data()
    {
        // clang-format off
        QTest::addColumn<bool>("probe");
        QTest::addColumn<qint32>("position");
        QTest::addColumn<double>("lastCompTemp");
        QTest::newRow("probe") << true << 1005 << 7.5;
        QTest::newRow("no probe") << false << 1000 << 0.0;
        // clang-format on
    }
    void compensationMoveWithoutProbeSkipsBookkeeping()
    {
        QFETCH(bool, probe);
        QFETCH(qint32, position);
        QFETCH(double, lastCompTemp);

        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.s.g_lPosition = 1000;
        f.s.g_bTempProbe = probe;
        f.s.g_dTempAvg = 7.5;
        f.s.g_dLastCompTemp = 0;
        f.sim.setPosition(1000);
        f.openPort();

        QVERIFY(!moveRelative(f.s, 5, 1));

        QCOMPARE(f.receivedMoves(), QByteArrayList{":F10005#"});
        QCOMPARE(f.s.g_lPosition, position);
        QCOMPARE(f.s.g_dLastCompTemp, lastCompTemp);
    }

    void releaseWhileTheMotorRuns_data()
    {
        // clang-format off
        QTest::addColumn<qint32>("buttonState");
        QTest::addColumn<bool>("tempComp");
        QTest::addColumn<QByteArrayList>("moves");

        // The one-step command replaces what is left of the running 400 steps, which is how the
        // motor is stopped; the second 400-step move is then dropped.
        QTest::newRow("button let go") << qint32(BTN_CONT_IN) << false
                                       << QByteArrayList{":F00400#", ":F00001#"};
        QTest::newRow("ignored while compensating") << qint32(BTN_CONT_IN) << true
                                                    << QByteArrayList{":F00400#", ":F00400#"};
        QTest::newRow("not a button move") << qint32(BTN_NONE) << false
                                           << QByteArrayList{":F00400#", ":F00400#"};
        // clang-format on
    }
    void releaseWhileTheMotorRuns()
    {
        QFETCH(qint32, buttonState);
        QFETCH(bool, tempComp);
        QFETCH(QByteArrayList, moves);

        // 400 steps at 0.5 ms a step; no hand-box button is held.
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.s.g_lPosition = 0;
        f.openPort();
        // Starts the motor and returns at once, leaving about 200 ms of travel for the second call
        // to run into. The button code is set only afterwards, so this first call cannot take it
        // for a release.
        QVERIFY(!moveRelative(f.s, -400));
        f.s.g_iButtonState = buttonState;
        f.s.g_bTempComp = tempComp;
        f.s.g_dTempAvg = 7.5;
        // The first move has already done its bookkeeping; clearing the field shows whether the
        // second call does its own.
        f.s.g_dLastCompTemp = 0;

        QVERIFY(!moveRelative(f.s, -400));

        QCOMPARE(f.receivedMoves(), moves);
        f.sim.waitIdle();
        const qint32 stopped = f.sim.position();
        if (moves.last() == ":F00001#") {
            QVERIFY2(stopped > -400 && stopped < 0, qPrintable(QString::number(stopped)));
            // Read back after the stop, and no bookkeeping on top.
            QCOMPARE(f.s.g_lPosition, stopped);
            QCOMPARE(f.s.g_dLastCompTemp, 0.0);
        } else {
            // Both moves ran in full: had the second been sent before the first ended, it would
            // have replaced the remainder and the motor would have stopped short of -800.
            QCOMPARE(stopped, -800);
            QCOMPARE(f.s.g_dLastCompTemp, 7.5);
        }
    }

    void unansweredQueryEndsTheMove_data()
    {
        // clang-format off
        QTest::addColumn<bool>("afterPosition");
        QTest::newRow("position") << false;
        QTest::newRow("status") << true;
        // clang-format on
    }
    void unansweredQueryEndsTheMove()
    {
        QFETCH(bool, afterPosition);

        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.s.g_lPosition = 0;
        f.s.g_dTempAvg = 7.5;
        f.s.g_dLastCompTemp = 0;
        f.openPort();
        QTimer hook;
        if (afterPosition) {
            // Silent once the position has been answered, so the status
            // query that follows it is the one left without an answer.
            hook.setInterval(0);
            QObject::connect(&hook, &QTimer::timeout, [&] {
                // Going silent during an exchange would lose the position reply itself, so the
                // hook waits until none is active. The log ends in ":RP" only until the status
                // query is sent.
                if (!DeviceExchangeScope::active() && f.sim.received().endsWith(":RP")) {
                    f.sim.setSilent(true);
                    hook.stop();
                }
            });
            hook.start();
        } else {
            f.sim.setSilent(true);
        }

        const auto error = moveRelative(f.s, 10);

        QVERIFY(error);
        QCOMPARE(error->number(), qint32(errors::SerialTimeout));
        // The last command received shows which query was left without a reply.
        QCOMPARE(f.receivedCommands().last(), afterPosition ? QByteArray("S") : QByteArray(":RP"));
        QCOMPARE(f.messages.texts, QStringList{QStringLiteral("Could not open ZEPRA KELTO serial on Comm Port = 2")});
        QVERIFY(!f.serial.IsConnected());
        QVERIFY(!handBoxOf(f.s)->ManualConnect->isChecked());
        QVERIFY(handBoxOf(f.s)->ManualConnect->isEnabled());
        // No bookkeeping after a failure.
        QCOMPARE(f.s.g_lPosition, 0);
        QCOMPARE(f.s.g_dLastCompTemp, 0.0);
    }

    // A held button that never sees its release still lets go: when it is
    // greyed (ticking "Allow Auto Temperature compensation" greys the move
    // buttons) and when another window takes the keyboard from the hand
    // box.  The motor stops instead of running on with nobody able to stop
    // it.
    void heldButtonLetGoStopsTheMotor_data()
    {
        // clang-format off
        QTest::addColumn<bool>("greyed");
        QTest::newRow("greyed by the allow box") << true;
        QTest::newRow("another window takes the keyboard") << false;
        // clang-format on
    }
    void heldButtonLetGoStopsTheMotor()
    {
        QFETCH(bool, greyed);
        DriverFixture f(2, {QStringLiteral("--speed"), QStringLiteral("20")});
        f.s.g_bAbsolute = true;
        f.s.g_bCanTemp = f.s.g_bTempProbe = true;
        f.openPort();
        frmHandBoxT &hb = *handBoxOf(f.s);
        QWidget otherWindow;
        otherWindow.show();
        QApplication::setActiveWindow(&hb);
        hb.aManStepSize(400);
        f.sim.setPosition(5000);
        // The hundredth tick reads the position, so the driver learns of the 5000 set above before
        // it works out absolute targets from it.
        f.ticks(100);
        hb.RefreshTempControls();
        QVERIFY(hb.ContIN->isEnabled());
        f.s.g_oPollTimer->start();
        QTest::mousePress(hb.ContIN, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(f.sim.position() < 4900, 5000);

        if (greyed) {
            // Clicks near the left edge, on the check box's indicator, since the middle of a wide
            // check box may lie outside its clickable area.
            QTest::mouseClick(hb.AllowTempCompCB, Qt::LeftButton, {}, QPoint(4, hb.AllowTempCompCB->height() / 2));
            QVERIFY(!hb.ContIN->isEnabled());
        } else {
            QApplication::setActiveWindow(&otherWindow);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!f.sim.moving(), 5000);
        const qint32 stopped = f.sim.position();
        // A poll cycle that still took the button as held would start another move within this
        // pause.
        QTest::qWait(300);
        QCOMPARE(f.sim.position(), stopped);
        // The stop must come before four moves of 400 are complete, that is above 3400.
        QVERIFY(stopped > 5000 - 4 * 400);
        // Sent only after the checks, so it cannot be what stopped the motor.
        QTest::mouseRelease(hb.ContIN, Qt::LeftButton);
    }

    void closedPortWait_data()
    {
        // clang-format off
        QTest::addColumn<qint32>("buttonState");
        QTest::addColumn<qint32>("compFlag");
        QTest::addColumn<bool>("gaveUp");

        QTest::newRow("port opened again") << qint32(BTN_NONE) << 0 << false;
        // A button no longer held means nobody wants the move any more.
        QTest::newRow("button let go") << qint32(BTN_CONT_OUT) << 0 << true;
        // The same stale button code as above, but a compensation move does not depend on a
        // button, so it keeps waiting for the port.
        QTest::newRow("compensation move") << qint32(BTN_CONT_OUT) << 1 << false;
        // clang-format on
    }
    void closedPortWait()
    {
        QFETCH(qint32, buttonState);
        QFETCH(qint32, compFlag);
        QFETCH(bool, gaveUp);

        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.s.g_lPosition = 0;
        f.s.g_bTempProbe = true;
        f.openPort();
        f.serial.SetConnected(false);
        f.s.g_iButtonState = buttonState;
        // Keeps the idle wait from taking the stale button code for a release,
        // so only the wait for the port can act on it.
        f.s.g_bTempComp = true;
        // Fires only because the wait for the port lets events run.
        QTimer::singleShot(120, handBoxOf(f.s), [&] { f.serial.SetConnected(true); });
        QElapsedTimer waited;
        waited.start();

        const auto error = moveRelative(f.s, 10, compFlag);

        QCOMPARE(bool(error), gaveUp);
        if (gaveUp) {
            QCOMPARE(error->number(), qint32(errors::SerialNotOpen));
            QCOMPARE(error->description(), QStringLiteral("The serial port is closed; move abandoned"));
            // Giving up is reported to the caller alone, without a message to the operator.
            QVERIFY(f.messages.texts.isEmpty());
            QCOMPARE(f.s.g_lPosition, 0);
        } else {
            // Shows that the move really waited for the reconnection; the bound leaves some slack
            // below the 120 ms.
            QVERIFY(waited.elapsed() >= 100);
            QCOMPARE(f.receivedMoves(), QByteArrayList{":F10010#"});
            QCOMPARE(f.s.g_lPosition, 10);
        }
    }
};

// The hand box is a widget, so the tests need the QApplication that this macro creates.
QTEST_MAIN(tst_MoveRelative)
#include "tst_MoveRelative.moc"
