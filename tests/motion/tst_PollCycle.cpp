// SPDX-License-Identifier: GPL-3.0-or-later
// The poll tick against the simulator: its guard, hand-box buttons and keys,
// queued client moves and their spacing, the once-a-second position read,
// and what happens when an error ends a tick.

#include "core/DriverState.h"
#include "core/Pause.h"
#include "core/PollTimer.h"
#include "core/SerialPort.h"
#include "motion/MotionSupport.h"
#include "motion/PollCycle.h"
#include "support/DriverFixture.h"
#include "ui/frmHandBoxT.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

using namespace kelto;
using kelto::test::DriverFixture;

namespace {

const QString CouldNotOpen = QStringLiteral("Could not open ZEPRA KELTO serial on Comm Port = 2");

void sendKey(frmHandBoxT &hb, QEvent::Type type, int key)
{
    QKeyEvent event(type, key, Qt::NoModifier);
    QCoreApplication::sendEvent(hb.windowHandle(), &event);
}

// The cycle running with nothing to do, asleep until its next reads.
void fallAsleep(DriverFixture &f)
{
    f.openPort();
    f.ticks(); // the start-up's step-rate request
    f.s.g_oPollTimer->start();
    QTRY_VERIFY(f.s.g_oPollTimer->interval() > 10);
}

int countOf(const QByteArrayList &commands, const QByteArray &command)
{
    return int(std::count(commands.begin(), commands.end(), command));
}

} // namespace

class tst_PollCycle : public QObject {
    Q_OBJECT
private slots:
    void busyTickOnlyClearsTheFlag()
    {
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.openPort();
        f.ticks(); // the start-up's slider request
        f.sim.clearReceived();
        f.openTraffic(false); // logged whatever the category boxes say
        QTest::mousePress(handBoxOf(f.s)->cmdIn, Qt::LeftButton);
        f.ticks(); // confirms the press
        f.s.g_lStepTime = 30;
        f.s.g_bmoving = true;
        const qint16 count = f.s.g_iPollCount;

        f.ticks();

        QVERIFY(f.traffic().endsWith(QStringLiteral("Startup g_bmoving true!\r\n")));
        QVERIFY(!f.s.g_bmoving);
        QVERIFY(f.s.g_oPollTimer->isActive());
        QCOMPARE(f.s.g_iPollCount, count);
        QCOMPARE(f.sim.received(), QByteArray());

        // The guard took the press's one move with it; the next tick works.
        f.ticks(2);
        QCOMPARE(f.receivedMoves(), QByteArrayList());
        QCOMPARE(f.sim.received(), QByteArray(":CO030#"));
    }

    void tickDuringAnExchangeDoesNothing()
    {
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.openPort();
        f.openTraffic(false);
        QTest::mousePress(handBoxOf(f.s)->cmdIn, Qt::LeftButton);
        f.s.g_oPollTimer->start();
        {
            DeviceExchangeScope exchange;
            f.ticks();
        }
        QVERIFY(f.s.g_oPollTimer->isActive());
        QCOMPARE(f.s.g_iPollCount, qint16(0));
        QCOMPARE(f.traffic(), QString());

        // The press was not consumed: this tick is its confirmation.
        f.s.g_oPollTimer->stop();
        f.ticks();
        QCOMPARE(f.traffic(), QStringLiteral("Button process!0\r\n"));
        QCOMPARE(f.receivedMoves(), QByteArrayList());
    }

    void inOutPresses_data()
    {
        // clang-format off
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<int>("ticksHeld");
        QTest::addColumn<QByteArrayList>("moves");
        QTest::addColumn<qint32>("endPosition");

        // The first tick after a press only confirms it.
        QTest::newRow("In, released before the second tick") << "cmdIn" << false << 1 << QByteArrayList{} << 1000;
        QTest::newRow("In, held for two ticks") << "cmdIn" << false << 2 << QByteArrayList{":F00005#"} << 995;
        QTest::newRow("In, held long, moves once") << "cmdIn" << false << 6 << QByteArrayList{":F00005#"} << 995;
        QTest::newRow("Out, held") << "cmdOut" << false << 4 << QByteArrayList{":F10005#"} << 1005;
        // In absolute mode the tick hands over a target position.
        QTest::newRow("In, absolute") << "cmdIn" << true << 4 << QByteArrayList{":F00005#"} << 995;
        QTest::newRow("Out, absolute") << "cmdOut" << true << 4 << QByteArrayList{":F10005#"} << 1005;
        // clang-format on
    }
    void inOutPresses()
    {
        QFETCH(QString, button);
        QFETCH(bool, absolute);
        QFETCH(int, ticksHeld);
        QFETCH(QByteArrayList, moves);
        QFETCH(qint32, endPosition);

        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.sim.setPosition(1000);
        f.s.g_lPosition = 1000;
        f.s.g_bAbsolute = absolute;
        f.openPort();
        auto *b = handBoxOf(f.s)->findChild<QPushButton *>(button);
        QVERIFY(b);

        QTest::mousePress(b, Qt::LeftButton);
        f.ticks(ticksHeld);
        QTest::mouseRelease(b, Qt::LeftButton);
        f.ticks(3);

        QCOMPARE(f.receivedMoves(), moves);
        f.sim.waitIdle();
        QCOMPARE(f.sim.position(), endPosition);
        if (!moves.isEmpty())
            QCOMPARE(f.s.g_lPosition, endPosition);
    }

    void continuousMoveStopsShortOnRelease_data()
    {
        // clang-format off
        QTest::addColumn<bool>("key");
        QTest::newRow("CIn button") << false;
        QTest::newRow("Page Up key") << true;
        // clang-format on
    }
    void continuousMoveStopsShortOnRelease()
    {
        QFETCH(bool, key);

        // 200 steps at 0.5 ms a step: each move runs 100 ms.
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.openPort();
        frmHandBoxT &hb = *handBoxOf(f.s);
        hb.aManStepSize(200);
        f.ticks(); // the start-up's slider request
        f.sim.clearReceived();
        const std::function<void()> release = [&] {
            if (key)
                sendKey(hb, QEvent::KeyRelease, Qt::Key_PageUp);
            else
                QTest::mouseRelease(hb.ContIN, Qt::LeftButton);
        };

        if (key) {
            sendKey(hb, QEvent::KeyPress, Qt::Key_PageUp); // no confirmation tick for keys
        } else {
            QTest::mousePress(hb.ContIN, Qt::LeftButton);
            f.ticks();
        }
        f.ticks(2);
        // The second move went out only once the first had ended: had it
        // replaced the first, the motor would still be near the start.
        QCOMPARE(f.receivedMoves(), (QByteArrayList{":F00200#", ":F00200#"}));
        QVERIFY(f.sim.position() <= -200);

        // Let go while the third tick waits for the second move.
        QTimer::singleShot(30, release);
        f.ticks();
        QCOMPARE(f.receivedMoves(), (QByteArrayList{":F00200#", ":F00200#", ":F00001#"}));
        f.sim.waitIdle();
        const qint32 stopped = f.sim.position();
        QVERIFY2(stopped > -400 && stopped < -200, qPrintable(QString::number(stopped)));
        QCOMPARE(f.s.g_lPosition, stopped);

        f.ticks(3);
        QCOMPARE(f.receivedMoves().size(), 3);
    }

    // The spacing after a client move runs on the clock from the move's
    // end: ticks back to back count one beat of 10 ms each, late ones the
    // beats they stand for, so the spacing is never shorter than its beats
    // and a late timer does not stretch it.
    void queuedMovesAreSpaced_data()
    {
        // clang-format off
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("gapMs"); // between two ticks
        QTest::addColumn<int>("mostTicks");
        QTest::newRow("no spacing") << 0 << 0 << 1;
        QTest::newRow("three beats, ticks back to back") << 3 << 0 << 4;
        QTest::newRow("twenty beats, ticks 25 ms apart") << 20 << 25 << 10;
        // clang-format on
    }
    void queuedMovesAreSpaced()
    {
        QFETCH(int, spacing);
        QFETCH(int, gapMs);
        QFETCH(int, mostTicks);

        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.s.g_bAbsolute = true;
        f.s.g_lPosition = 0;
        f.s.g_lSGPMove2Delay = spacing;
        f.openPort();

        f.s.g_lPendingTarget = 10;
        f.s.g_bPendingMove = true;
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        f.ticks();
        QCOMPARE(f.receivedMoves(), QByteArrayList{":F10010#"});
        QVERIFY(!f.s.g_bPendingMove);
        QCOMPARE(f.s.g_lMoveDelayCount, spacing);

        f.s.g_lPendingTarget = 30;
        f.s.g_bPendingMove = true;
        int ticks = 0;
        while (f.receivedMoves().size() < 2 && ticks < 50) {
            // Only these ticks run: the timer each one starts again is held.
            f.s.g_oPollTimer->stop();
            if (gapMs > 0)
                QTest::qWait(gapMs);
            f.ticks();
            ++ticks;
        }
        QVERIFY2(ticks <= mostTicks, qPrintable(QString::number(ticks)));
        QVERIFY(sinceFirst.elapsed() >= spacing * 10);
        QCOMPARE(f.receivedMoves().last(), QByteArray(":F10020#"));
        QCOMPARE(f.sim.position(), 30);
    }

    void positionReadOncePerHundredTicks()
    {
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.openPort();
        f.sim.setPosition(1234);

        f.ticks(99);
        QCOMPARE(countOf(f.receivedCommands(), ":RP"), 0);
        QCOMPARE(f.s.g_iPollCount, qint16(99));

        f.ticks();
        const QByteArrayList commands = f.receivedCommands();
        QCOMPARE(countOf(commands, ":RP"), 1);
        QCOMPARE(commands.last(), QByteArray(":RP"));
        QCOMPARE(f.s.g_iPollCount, qint16(0));
        QCOMPARE(f.s.g_lPosition, 1234);
        QCOMPARE(f.storedValue(QStringLiteral("Position")), QStringLiteral("1234"));
        QCOMPARE(handBoxOf(f.s)->PositionTF->text(), QStringLiteral("1234"));

        f.ticks(99);
        QCOMPARE(countOf(f.receivedCommands(), ":RP"), 1);
    }

    // Ticks that come late count the beats they stand for: the reads still
    // come once a second, after fewer ticks, never sooner.  (A move's
    // spacing keeps the cycle ticking rather than asleep.)
    void lateTicksKeepTheReadsOnceASecond()
    {
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.s.g_bAbsolute = true;
        f.s.g_lSGPMove2Delay = 1000;
        f.openPort();
        f.s.g_lPendingTarget = 10;
        f.s.g_bPendingMove = true;
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        f.ticks();
        QCOMPARE(f.receivedMoves(), QByteArrayList{":F10010#"});
        f.sim.clearReceived();
        int ticks = 1;
        while (countOf(f.receivedCommands(), ":RP") == 0 && ticks < 150) {
            f.s.g_oPollTimer->stop();
            QTest::qWait(25);
            f.ticks();
            ++ticks;
        }
        QVERIFY2(ticks <= 60, qPrintable(QString::number(ticks)));
        QVERIFY(sinceFirst.elapsed() >= 990);
        QCOMPARE(f.s.g_iPollCount, qint16(0));
    }

    // An idle cycle sleeps between its once-a-second reads, which come as
    // before; a press of a move button wakes it at once.
    void idleCycleSleepsBetweenItsReads()
    {
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        fallAsleep(f);
        f.sim.clearReceived();
        QTest::qWait(2500);
        const qsizetype reads = countOf(f.receivedCommands(), ":RP");
        QVERIFY2(reads >= 2 && reads <= 3, qPrintable(QString::number(reads)));

        frmHandBoxT &hb = *handBoxOf(f.s);
        hb.aManStepSize(7);
        const qint32 before = f.sim.position();
        QTest::mousePress(hb.cmdOut, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.sim.position(), before + 7, 3000);
        QTest::mouseRelease(hb.cmdOut, Qt::LeftButton);
    }

    // A cycle asleep that is woken while ticks are held back (a client's
    // compensation pass runs) goes back to its 10 ms beat instead of
    // firing without end.
    void wokenCycleHeldBackKeepsItsBeat()
    {
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        fallAsleep(f);
        {
            const motion::TicksHeld held(f.s);
            wakePollCycle(f.s); // as a client's Move or Halt would
            QTRY_COMPARE(f.s.g_oPollTimer->interval(), 10);
            QVERIFY(f.s.g_oPollTimer->isActive());
        }
    }

    void failedPositionReadStopsTheCycle()
    {
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.openPort();
        // The controller falls silent right after the hundredth tick's
        // temperature reply, so only the position query goes unanswered.
        bool silenced = false;
        QTimer hook;
        hook.setInterval(0);
        QObject::connect(&hook, &QTimer::timeout, [&] {
            if (!silenced && f.s.g_iPollCount == 0 && f.s.g_dTempAvg == -88.8 && !DeviceExchangeScope::active()) {
                f.sim.setSilent(true);
                silenced = true;
            }
        });
        hook.start();

        f.ticks(100);

        QVERIFY(silenced);
        QCOMPARE(f.receivedCommands().last(), QByteArray(":RP"));
        QCOMPARE(f.messages.texts, QStringList{CouldNotOpen});
        QVERIFY(!f.serial.IsConnected());
        frmHandBoxT &hb = *handBoxOf(f.s);
        QVERIFY(!hb.ManualConnect->isChecked());
        QVERIFY(hb.ManualConnect->isEnabled());
        QVERIFY(!f.s.g_oPollTimer->isActive());
        QVERIFY(!f.s.g_bmoving);

        // The program goes on and the operator can connect again.
        QVERIFY(hb.isVisible() && hb.isEnabled());
    }

    void cycleRunsAgainAfterReconnect()
    {
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.openPort();
        f.openTraffic();
        f.ticks();
        f.sim.setSilent(true);
        f.s.g_lPendingTarget = 10;
        f.s.g_bPendingMove = true;
        f.ticks(); // the move's first status query goes unanswered
        QCOMPARE(f.messages.texts.size(), 1);
        QVERIFY(!f.serial.IsConnected());
        QVERIFY(!f.s.g_oPollTimer->isActive());
        QVERIFY(!f.s.g_bPendingMove);

        // The connect opens the port and starts the timer; its first tick
        // works instead of sitting in the guard.
        f.sim.setSilent(false);
        f.openPort();
        f.s.g_lStepTime = 33;
        f.s.g_oPollTimer->start();
        QTRY_VERIFY_WITH_TIMEOUT(f.sim.received().contains(":CO033#"), 2000);
        QVERIFY(!f.traffic().contains(QStringLiteral("Startup g_bmoving true!")));
        QCOMPARE(f.messages.texts.size(), 1);
        QCOMPARE(f.receivedMoves(), QByteArrayList());
    }

    void failedCheckKeepsTheCycleGoing()
    {
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.openPort();
        f.openTraffic(false);
        f.ticks();
        // Relative mode: a request beyond the largest increment is refused.
        f.s.g_lPendingTarget = 1500;
        f.s.g_bPendingMove = true;

        f.ticks();

        QCOMPARE(f.messages.texts,
                 QStringList{QStringLiteral("Poll cycle error: Move: The property value is out of range")});
        QVERIFY(f.traffic().contains(QStringLiteral("0x80040405")));
        QVERIFY(!f.s.g_bmoving);
        QVERIFY(!f.s.g_bPendingMove);
        QVERIFY(f.serial.IsConnected());
        QVERIFY(f.s.g_oPollTimer->isActive());

        f.ticks(5);
        QCOMPARE(f.messages.texts.size(), 1);
        QVERIFY(!f.traffic().contains(QStringLiteral("Startup g_bmoving true!")));
        QCOMPARE(f.receivedMoves(), QByteArrayList());
    }

    void probeGoneEndsTheTick()
    {
        DriverFixture f(2);
        f.openPort();
        f.openTraffic(false);
        f.s.g_bCanTemp = f.s.g_bTempProbe = true;
        f.sim.setSensor(false);

        f.ticks(100);

        QCOMPARE(countOf(f.receivedCommands(), ":RP"), 0);
        QVERIFY(f.s.g_bmoving);
        QVERIFY(f.s.g_oPollTimer->isActive());
        QVERIFY(!f.s.g_bCanTemp);
        f.ticks();
        QVERIFY(f.traffic().endsWith(QStringLiteral("Startup g_bmoving true!\r\n")));
        QVERIFY(!f.s.g_bmoving);
    }
};

QTEST_MAIN(tst_PollCycle)
#include "tst_PollCycle.moc"
