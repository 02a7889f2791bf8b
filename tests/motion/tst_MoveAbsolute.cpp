// SPDX-License-Identifier: GPL-3.0-or-later
// A client's queued move against the simulator: chunks of at most 999 steps
// each sent after an idle status, the halt, refused requests, a controller
// that stops answering, and a port that is closed while the move waits.

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/Pause.h"
#include "core/SerialPort.h"
#include "core/WorkRequests.h"
#include "motion/MotionSupport.h"
#include "motion/MoveAbsolute.h"
#include "support/DriverFixture.h"
#include "ui/frmHandBoxT.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

using namespace kelto;
using kelto::test::DriverFixture;

namespace {

// The 2 at the end matches the 2 every fixture in these tests is built with; change them together.
const QString NoResponse =
    QStringLiteral("ZEPRA KELTO did not respond to RP/S command on Comm Port, we must exit and disconnect 2");

// Hands the error back as a value, so that a test can go on to check the state the failed move
// left behind. Nothing returned means the move succeeded; an exception of another type still
// passes through and fails the test.
std::optional<DriverError> moveAbsolute(DriverState &s, qint32 target)
{
    try {
        MoveAbsolute(s, target);
    } catch (const DriverError &e) {
        return e;
    }
    return std::nullopt;
}

// The lines of the traffic log that start with `prefix`.
QStringList logLines(const QString &log, const QString &prefix)
{
    QStringList found;
    for (const QString &line : log.split(QStringLiteral("\r\n")))
        if (line.startsWith(prefix))
            found << line;
    return found;
}

} // namespace

class tst_MoveAbsolute : public QObject {
    Q_OBJECT
private slots:
    void movesInChunksAfterIdle_data()
    {
        // clang-format off
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<bool>("halfStep");
        QTest::addColumn<bool>("fullTorque");
        QTest::addColumn<qint32>("start");
        QTest::addColumn<qint32>("target");
        QTest::addColumn<QByteArrayList>("moves");
        QTest::addColumn<QStringList>("stepLines");
        QTest::addColumn<qint32>("end");

        QTest::newRow("3500 to 1000") << true << false << false << 3500 << 1000
                                      << QByteArrayList{":F00999#", ":F00999#", ":F00502#"}
                                      << QStringList{"step=: 0 0 999absgoto=999", "step=: 0 0 999absgoto=502",
                                                     "step=: 0 0 502absgoto=0"}
                                      << 1000;
        QTest::newRow("half step, out by 12") << true << true << false << 100 << 112
                                              << QByteArrayList{":F11012#"}
                                              << QStringList{"step=: 1 1 012absgoto=0"} << 112;
        // The relative form takes a step count; full torque wins over half step.
        QTest::newRow("relative, full torque") << false << true << true << 1000 << -600
                                               << QByteArrayList{":F02600#"}
                                               << QStringList{"step=: 0 2 600absgoto=0"} << 400;
        QTest::newRow("already there") << true << false << false << 700 << 700 << QByteArrayList{}
                                       << QStringList{} << 700;
        // clang-format on
    }
    void movesInChunksAfterIdle()
    {
        QFETCH(bool, absolute);
        QFETCH(bool, halfStep);
        QFETCH(bool, fullTorque);
        QFETCH(qint32, start);
        QFETCH(qint32, target);
        QFETCH(QByteArrayList, moves);
        QFETCH(QStringList, stepLines);
        QFETCH(qint32, end);

        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.s.g_bAbsolute = absolute;
        f.s.g_bHalfStep = halfStep;
        f.s.g_bFullTorque = fullTorque;
        f.s.g_lPosition = start;
        f.s.g_dTempAvg = 12.5;
        f.sim.setPosition(start);
        f.openPort();
        f.openTraffic();

        MoveAbsolute(f.s, target);

        const QByteArrayList commands = f.receivedCommands();
        QCOMPARE(f.receivedMoves(), moves);
        // Each chunk is counted from a position read once the status said
        // idle.
        for (qsizetype i = 0; i < commands.size(); ++i)
            if (commands[i].startsWith(":F")) {
                QCOMPARE(commands.value(i - 1), QByteArray(":RP"));
                QCOMPARE(commands.value(i - 2), QByteArray("S"));
            }
        // A chunk sent while the motor still ran would have replaced the
        // rest of the one before, and the motor would stop elsewhere.
        QCOMPARE(f.sim.position(), end);
        QVERIFY(!f.sim.moving());
        QCOMPARE(commands.last(), QByteArray(":RP"));
        QCOMPARE(f.s.g_lPosition, end);
        QCOMPARE(handBoxOf(f.s)->PositionTF->text(), QString::number(end));
        QCOMPARE(logLines(f.traffic(), QStringLiteral("step=: ")), stepLines);
        QCOMPARE(f.traffic().section(QStringLiteral("\r\n"), 0, 1),
                 QStringLiteral("Move2b: %1\r\ndelta: %2").arg(target).arg(end - start));
        QVERIFY(!f.s.g_bmoving);
        QCOMPARE(f.s.g_dLastCompTemp, 12.5);
    }

    // A relative request beyond the largest increment sends nothing.
    void refusedRequest()
    {
        DriverFixture f(2);
        // The limit holds for the size of the step count, whatever its sign: -600 is beyond 500.
        f.s.g_lMaxInc = 500;
        f.openPort();
        f.openTraffic();

        const auto error = moveAbsolute(f.s, -600);

        QVERIFY(error);
        // As an unsigned literal this is too big for a qint32; the cast gives the negative number
        // that number() returns.
        QCOMPARE(error->number(), qint32(0x80040405));
        QCOMPARE(error->source(), QStringLiteral("ASCOM ZEPRA_KELTO"));
        QCOMPARE(error->description(), QStringLiteral("Move: The property value is out of range"));
        // The whole log is compared, so no delta or step line may follow a refused request.
        QCOMPARE(f.traffic(), QStringLiteral("Move2b: -600 (out of range but execute anyway = -600)\r\n"));
        QCOMPARE(f.sim.received(), QByteArray());
        // A refusal is the caller's mistake and not a fault of the link: the operator is not
        // bothered and the port stays open.
        QVERIFY(f.messages.texts.isEmpty());
        QVERIFY(f.serial.IsConnected());
    }

    void haltSendsOneStepAtOnce_data()
    {
        // clang-format off
        QTest::addColumn<qint32>("target");
        QTest::addColumn<int>("haltAfterMs"); // -1: pressed before the move
        QTest::addColumn<QByteArrayList>("moves");

        QTest::newRow("while waiting before the second chunk")
            << 3000 << 150 << QByteArrayList{":F10999#", ":F10001#"};
        QTest::newRow("in the final wait") << 500 << 100 << QByteArrayList{":F10500#", ":F10001#"};
        // A halt still pending when the move starts finds the motor at
        // rest: there is nothing to stop, and nothing moves.
        QTest::newRow("pressed before the move") << 3000 << -1 << QByteArrayList{};
        // clang-format on
    }
    void haltSendsOneStepAtOnce()
    {
        QFETCH(qint32, target);
        QFETCH(int, haltAfterMs);
        QFETCH(QByteArrayList, moves);

        // 0.5 ms a step: 999 steps run half a second.
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.s.g_bAbsolute = true;
        f.s.g_lPosition = 0;
        f.openPort();
        QPushButton *halt = handBoxOf(f.s)->Halt;
        if (haltAfterMs < 0)
            QTest::mouseClick(halt, Qt::LeftButton);
        else
            QTimer::singleShot(haltAfterMs, halt, [halt] { QTest::mouseClick(halt, Qt::LeftButton); });

        MoveAbsolute(f.s, target);

        QCOMPARE(f.receivedMoves(), moves);
        QVERIFY(!haltPending(f.s));
        QVERIFY(!f.sim.moving());
        const qint32 stopped = f.sim.position();
        if (haltAfterMs < 0)
            QCOMPARE(stopped, 0);
        else
            QVERIFY2(stopped > 1 && stopped < qMin(target, 999), qPrintable(QString::number(stopped)));
        // The final wait ran to the idle status with the stop included.
        QCOMPARE(f.receivedCommands().last(), QByteArray(":RP"));
        QCOMPARE(f.s.g_lPosition, stopped);
    }

    void unansweredQueryEndsTheMove_data()
    {
        // clang-format off
        QTest::addColumn<bool>("afterMoveSent");
        QTest::newRow("position while waiting for idle") << false;
        QTest::newRow("status in the final wait") << true;
        // clang-format on
    }
    void unansweredQueryEndsTheMove()
    {
        QFETCH(bool, afterMoveSent);

        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.s.g_bAbsolute = true;
        f.s.g_lPosition = 0;
        f.openPort();
        QTimer hook;
        if (afterMoveSent) {
            // Silent once the move command is out, so the final wait's first
            // status query is the one left without an answer.
            hook.setInterval(0);
            // The timer fires whenever the driver's pauses let events run. It holds back while an
            // exchange is active, so that the silence meets a new query and not the tail of one
            // already under way.
            QObject::connect(&hook, &QTimer::timeout, [&] {
                if (!DeviceExchangeScope::active() && f.sim.received().contains(":F")) {
                    f.sim.setSilent(true);
                    hook.stop();
                }
            });
            hook.start();
        } else {
            // Silent from the start, the device fails the move at the first query of the wait
            // before the chunk, which is the position read.
            f.sim.setSilent(true);
        }

        const auto error = moveAbsolute(f.s, 10);

        QVERIFY(error);
        // The failure is reported twice: the operator gets the message, and the caller still gets
        // the timeout.
        QCOMPARE(error->number(), qint32(errors::SerialTimeout));
        QCOMPARE(f.receivedCommands().last(), afterMoveSent ? QByteArray("S") : QByteArray(":RP"));
        QCOMPARE(f.messages.texts, QStringList{NoResponse});
        QVERIFY(!f.serial.IsConnected());
        // The button must be released as well as enabled, so that the operator's next click
        // connects again.
        QVERIFY(!handBoxOf(f.s)->ManualConnect->isChecked());
        QVERIFY(handBoxOf(f.s)->ManualConnect->isEnabled());
        // Nothing is left moving for a focuser nobody can reach.
        QVERIFY(!f.s.g_bmoving);
        QVERIFY(!f.s.motionUnderWay);
    }

    void failureBeforeTheFirstWaitIsPassedOnQuietly()
    {
        // No steps to make: straight to the final wait, which has no
        // failure handling of its own.  (An absolute target is always
        // checked against the device first.)
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.s.g_bAbsolute = false;
        f.openPort();
        f.sim.setSilent(true);

        const auto error = moveAbsolute(f.s, 0);

        QVERIFY(error);
        QCOMPARE(error->number(), qint32(errors::SerialTimeout));
        QVERIFY(f.messages.texts.isEmpty());
        QVERIFY(f.serial.IsConnected());
        QVERIFY(handBoxOf(f.s)->ManualConnect->isChecked());
    }

    void closedPortWait_data()
    {
        // clang-format off
        QTest::addColumn<bool>("halt");
        QTest::addColumn<QByteArrayList>("moves");
        QTest::newRow("port opened again") << false << QByteArrayList{":F10010#"};
        QTest::newRow("halt while closed") << true << QByteArrayList{};
        // clang-format on
    }
    void closedPortWait()
    {
        QFETCH(bool, halt);
        QFETCH(QByteArrayList, moves);

        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        f.s.g_bAbsolute = true;
        f.s.g_lPosition = 0;
        f.openPort();
        f.serial.SetConnected(false);
        QTimer::singleShot(120, handBoxOf(f.s), [&] {
            if (halt)
                QTest::mouseClick(handBoxOf(f.s)->Halt, Qt::LeftButton);
            else
                f.serial.SetConnected(true);
        });
        QElapsedTimer waited;
        waited.start();

        const auto error = moveAbsolute(f.s, 10);

        // Resumed once the port was back, long before the wait's 60 s.
        QVERIFY(waited.elapsed() >= 100);
        QVERIFY(waited.elapsed() < 30000);
        QCOMPARE(f.receivedMoves(), moves);
        QVERIFY(!haltPending(f.s));
        QCOMPARE(bool(error), halt);
        if (halt) {
            QCOMPARE(error->number(), qint32(errors::SerialNotOpen));
            QCOMPARE(error->source(), QStringLiteral("ASCOM ZEPRA_KELTO"));
            QCOMPARE(error->description(), QStringLiteral("The serial port is closed; move abandoned"));
            QVERIFY(f.messages.texts.isEmpty());
        } else {
            QCOMPARE(f.sim.position(), 10);
        }
    }

    void closedPortWaitGivesUp()
    {
        DriverFixture f(2, {QStringLiteral("--no-sensor")});
        int events = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++events; });
        ticker.start(10);
        QElapsedTimer waited;
        waited.start();

        QVERIFY_THROWS_EXCEPTION(DriverError, motion::waitForOpenPort(
                                                  f.s, [] { return false; }, std::chrono::milliseconds(300)));

        QVERIFY(waited.elapsed() >= 300);
        QVERIFY(waited.elapsed() < 10000);
        // Events ran while it waited, so the operator could have reconnected.
        QVERIFY(events >= 4);
    }
};

// The hand box is made of widgets, so this test needs a full application object.
QTEST_MAIN(tst_MoveAbsolute)
#include "tst_MoveAbsolute.moc"
