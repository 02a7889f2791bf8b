// SPDX-License-Identifier: GPL-3.0-or-later
// What a client is told, what IsMoving reads while the motor runs, and
// where the focuser ends, for the sequences of a real night: a halt with
// nothing moving, a halt and a move right after it, a move while one runs,
// a reconnect in the middle of a move, the operator's hand box (In, a
// button let go, a go-to, its Halt, Setup) and the device's own
// compensation in the middle of a client's work, a move after the device
// was lost, a halt while the driver compensates for temperature, and the
// requests beyond the focuser's limits.  Every row runs against the
// simulator over a real pseudo-terminal, with the hand box as real widgets,
// the poll cycle ticking on its timer and the client's calls made from
// inside the driver's pauses, as a network client is served.

#include "ascom/ClientHost.h"
#include "ascom/Focuser.h"
#include "core/DriverError.h"
#include "device/PositionButtons.h"
#include "motion/PollCycle.h"
#include "support/DriverFixture.h"
#include "support/FaultAftermath.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

using namespace kelto;
using namespace kelto::test;

namespace {

// The driver as a client finds it: connected, absolute, 0 to 20000, moves
// spaced by a short countdown, the focuser at 1000.
struct Night {
    explicit Night(const QStringList &simArgs = {QStringLiteral("--no-sensor")})
        : f(2, simArgs + QStringList{QStringLiteral("--position"), QStringLiteral("1000")}), host(f.s),
          client(connectedClient(f, host))
    {
        EnablePositionButtons(f.s); // as a connect to the second model leaves them
        setupDialogOf(f.s)->MaxStep(20000);
        f.s.g_lMaxStep = 20000;
        f.s.g_lSGPMove2Delay = 5;
        f.s.g_oPollTimer->start();
        startSampling();
    }

    // The call's error number, 0 for success; kept in `told`.
    void call(const std::function<void()> &member)
    {
        try {
            member();
            told << 0;
        } catch (const DriverError &e) {
            told << e.number();
        }
    }

    // Runs `act` once, from a timer inside the driver's pauses, as soon as
    // `holds` does.
    void whenever(const std::function<bool()> &holds, const std::function<void()> &act)
    {
        auto *watch = new QTimer(&watchers);
        watch->setInterval(2);
        QObject::connect(watch, &QTimer::timeout, [watch, holds, act] {
            if (holds()) {
                watch->stop();
                act();
            }
        });
        watch->start();
    }
    // ... as soon as the device has gone beyond `position`.
    void when(qint32 position, const std::function<void()> &act)
    {
        whenever([this, position] { return f.sim.position() > position; }, act);
    }

    // Waits until the client reads IsMoving False (or the link is gone).
    void waitForRest()
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            bool moving = false;
            try {
                moving = client.IsMoving();
            } catch (const DriverError &) {
                return;
            }
            if (!moving && !f.sim.moving())
                return;
            if (waited.elapsed() > 30000) {
                QFAIL("the focuser never came to rest");
                return;
            }
            QTest::qWait(5);
        }
    }

    // IsMoving as a client polls it, every few ms while the motor runs.  A
    // False read once the motor has run `seenAfterMs` (motion the driver
    // only sees, not sends, shows at its next position read) is kept in
    // `blind`, with how long the motor had run.
    void startSampling()
    {
        sampler.setInterval(5);
        QObject::connect(&sampler, &QTimer::timeout, [this] {
            if (!f.sim.moving()) {
                runningSince.reset();
                return;
            }
            if (!runningSince)
                runningSince.emplace().start();
            try {
                if (!client.IsMoving() && runningSince->elapsed() > seenAfterMs)
                    blind << runningSince->elapsed();
            } catch (const DriverError &) {
                // The link is gone: no client is told anything of motion.
            }
        });
        sampler.start();
    }

    // The operator's mouse on the hand box.
    frmHandBoxT &handBox() { return *handBoxOf(f.s); }
    void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton); }
    // The manual step size typed into its box.
    void typeManualStep(const QString &steps)
    {
        handBox().ManStepSize->selectAll();
        QTest::keyClicks(handBox().ManStepSize, steps);
    }
    // The setup dialog left by Escape as soon as it shows, once `ready`
    // holds; `insideTick` says whether it showed inside a tick.
    void escapeSetupWhen(const std::function<bool()> &ready)
    {
        whenever([this, ready] { return setupDialogOf(f.s)->isVisible() && ready(); },
                 [this] {
                     ++setupShows;
                     setupShownInsideTick = f.s.tickUnderWay;
                     QTest::keyClick(setupDialogOf(f.s), Qt::Key_Escape);
                 });
    }
    // The device's own compensation set going: `steps` per 1.0 degree, the
    // next change being one degree up.
    void armDeviceCompensation(int steps)
    {
        f.sim.command(QStringLiteral("comp deltat 10"));
        f.sim.command(QStringLiteral("comp steps %1").arg(steps));
        f.sim.command(QStringLiteral("comp mode 2"));
    }
    // The move commands the device received that set its counter.
    bool counterWritten() { return f.sim.received().contains(":CP"); }

    DriverFixture f;
    ClientHost host;
    Focuser &client;
    QList<int> told;
    QObject watchers;
    QTimer sampler;
    std::optional<QElapsedTimer> runningSince;
    int seenAfterMs = 0;
    QList<qint64> blind;
    int setupShows = 0;
    bool setupShownInsideTick = false;
};

using Sequence = std::function<void(Night &)>;

// Where a row ends when not at a position of its own: the link lost, or
// stopped short by a halt somewhere on the way.
constexpr qint32 Lost = -1;
constexpr qint32 Stopped = -2;

// Fails the call in `told` with `why` unless `holds`.
void check(Night &n, bool holds, const QString &why)
{
    n.call([&] {
        if (!holds)
            throw DriverError(-1, QString(), why);
    });
}

} // namespace

class tst_ClientSequences : public QObject {
    Q_OBJECT

private slots:
    void sequences_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<Sequence>("sequence");
        QTest::addColumn<QList<int>>("told");
        QTest::addColumn<qint32>("end");

        const int ok = 0, busy = errors::MoveWhileMoving, range = errors::OutOfRange,
                  notConnected = errors::NotConnected;
        const QStringList noSensor{QStringLiteral("--no-sensor")};
        const QStringList sensor{QStringLiteral("--temp"), QStringLiteral("20.0")};

        // Halt means stop and only stop: with nothing moving nothing moves,
        // and nothing is left to cut the next move short.
        QTest::newRow("halt while idle") << noSensor << Sequence([](Night &n) {
            n.call([&] { n.client.Halt(); });
            n.waitForRest();
            QTest::qWait(100);
            n.call([&] { n.client.Move(3000); });
        }) << QList<int>{ok, ok} << 3000;
        QTest::newRow("halt, then move at once") << noSensor << Sequence([](Night &n) {
            n.call([&] { n.client.Halt(); });
            n.call([&] { n.client.Move(3000); });
        }) << QList<int>{ok, ok} << 3000;
        // One move at a time: the second is refused at the call, not
        // answered and then dropped.
        QTest::newRow("move while one runs") << noSensor << Sequence([](Night &n) {
            n.call([&] { n.client.Move(5000); });
            n.when(2000, [&] { n.call([&] { n.client.Move(1500); }); });
        }) << QList<int>{ok, busy} << 5000;
        // A client that reconnects mid-move gets the link it had; the move
        // goes on and IsMoving keeps telling the truth about it.
        QTest::newRow("reconnect during a move") << noSensor << Sequence([](Night &n) {
            n.call([&] { n.client.Move(5000); });
            n.when(2000, [&] {
                n.call([&] { n.client.Connected(false); });
                n.call([&] { n.client.Connected(true); });
            });
        }) << QList<int>{ok, ok, ok} << 5000;
        // The hand box's moves are the driver's own: a client's move while
        // one runs is refused, and one after it counts from where it left
        // the focuser.
        QTest::newRow("move during a hand-box In") << noSensor << Sequence([](Night &n) {
            n.typeManualStep(QStringLiteral("900"));
            QTest::mousePress(n.handBox().cmdIn, Qt::LeftButton);
            n.whenever([&n] { return n.f.sim.moving(); }, [&n] {
                QTest::mouseRelease(n.handBox().cmdIn, Qt::LeftButton);
                n.call([&] { n.client.Move(3000); });
            });
            QTRY_COMPARE_WITH_TIMEOUT(n.told.size(), 1, 10000);
            n.waitForRest();
            n.call([&] { n.client.Move(3000); });
        }) << QList<int>{busy, ok} << 3000;
        QTest::newRow("move during a hand-box Goto") << noSensor << Sequence([](Night &n) {
            n.f.sim.command(QStringLiteral("slot 2 4000"));
            n.click(n.handBox().GotoPosition[2]);
            n.when(2000, [&n] { n.call([&] { n.client.Move(2500); }); });
            QTRY_COMPARE_WITH_TIMEOUT(n.told.size(), 1, 10000);
            n.waitForRest();
            n.call([&] { n.client.Move(2500); });
        }) << QList<int>{busy, ok} << 2500;
        // The device's own compensation is seen at the next position read
        // at the latest; a move asked for meanwhile waits for it and then
        // counts from where it left the focuser.
        QTest::newRow("move during the device's own compensation") << sensor << Sequence([](Night &n) {
            n.seenAfterMs = 1500;
            n.f.sim.command(QStringLiteral("speed 5")); // 10 ms a step: 300 steps run 3 s
            n.armDeviceCompensation(300);
            n.f.sim.setTemperature(21.0);
            n.when(1200, [&n] {
                n.call([&] { n.client.Move(3000); });
                n.f.sim.command(QStringLiteral("speed 100"));
            });
        }) << QList<int>{ok} << 3000;
        // The operator let go of CIn while the client's move ran, in the
        // tick that took up both: the move is not followed by a stop step.
        QTest::newRow("CIn let go during a client move") << noSensor << Sequence([](Night &n) {
            QTest::mousePress(n.handBox().ContIN, Qt::LeftButton);
            n.f.cycle().PollTick(); // confirms the press
            n.call([&] { n.client.Move(5000); });
            n.when(3000, [&n] { QTest::mouseRelease(n.handBox().ContIN, Qt::LeftButton); });
        }) << QList<int>{ok} << 5000;
        // The hand box's Halt stops a go-to where it is, with a step towards
        // the slot whatever the motion before it.
        QTest::newRow("hand-box Halt during a hand-box Goto") << noSensor << Sequence([](Night &n) {
            n.call([&] { n.client.Move(500); });
            n.waitForRest();
            n.f.sim.command(QStringLiteral("slot 3 4000"));
            n.f.sim.clearReceived();
            n.click(n.handBox().GotoPosition[3]);
            n.when(2000, [&n] { n.click(n.handBox().Halt); });
            n.waitForRest();
            check(n, n.f.receivedMoves() == QByteArrayList{":F10001#"} && n.f.sim.position() < 4000,
                  QString::fromLatin1(n.f.receivedMoves().join(' ')));
        }) << QList<int>{ok, ok} << Stopped;
        // A halt that comes as the motor reaches the target stops nothing:
        // no step beyond it, below 0.
        QTest::newRow("halt at the end of a move to 0") << noSensor << Sequence([](Night &n) {
            n.f.sim.command(QStringLiteral("speed 2")); // 25 ms a step
            n.f.sim.setPosition(100);
            n.call([&] { n.client.Move(0); });
            n.whenever([&n] { return n.f.sim.position() <= 0; }, [&n] { n.call([&] { n.client.Halt(); }); });
            QTRY_COMPARE_WITH_TIMEOUT(n.told.size(), 2, 10000);
        }) << QList<int>{ok, ok} << 0;
        // Setup waits for the motor: pressed during a go-to it does nothing;
        // once the go-to is over it opens, and left by Escape it leaves the
        // device's counter where the go-to brought it.
        QTest::newRow("Setup and Escape after a hand-box Goto") << noSensor << Sequence([](Night &n) {
            n.f.sim.command(QStringLiteral("slot 2 3000"));
            n.click(n.handBox().GotoPosition[2]);
            n.when(2000, [&n] { n.click(n.handBox().cmdSetup); });
            n.escapeSetupWhen([] { return true; });
            n.waitForRest();
            QTRY_VERIFY(n.handBox().cmdSetup->isEnabled());
            check(n, n.setupShows == 0, QStringLiteral("the setup dialog showed while the motor ran"));
            n.click(n.handBox().cmdSetup);
            QTest::qWait(200); // the push, on the next tick
            check(n, n.setupShows == 1 && !n.counterWritten() && n.f.sim.position() == 3000,
                  QString::fromLatin1(n.f.sim.received()));
        }) << QList<int>{ok, ok} << 3000;
        // The device compensates by itself while the dialog is up: Escape
        // leaves the counter as the device has it, and the driver takes its
        // position from there.  (No tick runs while the dialog is up, so
        // nothing reads the device meanwhile: this motion shows only in the
        // position read after it.)
        QTest::newRow("Setup and Escape after the device's own compensation") << sensor << Sequence([](Night &n) {
            n.seenAfterMs = 60000;
            n.armDeviceCompensation(300);
            n.whenever([&n] { return setupDialogOf(n.f.s)->isVisible(); },
                       [&n] { n.f.sim.setTemperature(21.0); });
            n.escapeSetupWhen([&n] { return n.f.sim.position() == 1300 && !n.f.sim.moving(); });
            n.click(n.handBox().cmdSetup);
            QTest::qWait(200); // the push, on the next tick
            check(n, n.setupShows == 1 && !n.counterWritten(), QString::fromLatin1(n.f.sim.received()));
        }) << QList<int>{ok} << 1300;
        // Setup pressed while a client's move runs does nothing: the move
        // goes out once, in its own chunks.
        QTest::newRow("Setup pressed during a client move") << noSensor << Sequence([](Night &n) {
            n.call([&] { n.client.Move(5000); });
            n.when(2000, [&n] { n.click(n.handBox().cmdSetup); });
            n.escapeSetupWhen([] { return true; });
            n.waitForRest();
            const QByteArrayList chunks{":F10999#", ":F10999#", ":F10999#", ":F10999#", ":F10004#"};
            check(n, n.setupShows == 0 && n.f.receivedMoves() == chunks,
                  QString::fromLatin1(n.f.receivedMoves().join(' ')));
        }) << QList<int>{ok, ok} << 5000;
        // A click on Setup that arrives inside a tick is served once the
        // tick has ended.
        QTest::newRow("Setup clicked inside a tick") << noSensor << Sequence([](Night &n) {
            n.escapeSetupWhen([] { return true; });
            n.whenever([&n] { return n.f.s.tickUnderWay; }, [&n] { n.click(n.handBox().cmdSetup); });
            QTRY_COMPARE_WITH_TIMEOUT(n.setupShows, 1, 10000);
            check(n, !n.setupShownInsideTick, QStringLiteral("the setup dialog showed inside a tick"));
        }) << QList<int>{ok} << 1000;
        // A maximum below where the focuser stands is refused, naming the
        // position, rather than clamping the position and writing the
        // clamp into the device.
        QTest::newRow("maximum below the position") << noSensor << Sequence([](Night &n) {
            n.whenever([&n] { return setupDialogOf(n.f.s)->isVisible(); }, [&n] {
                frmSetup &d = *setupDialogOf(n.f.s);
                d.MaxStepTF->selectAll();
                QTest::keyClicks(d.MaxStepTF, QStringLiteral("500"));
                d.cmdOK->click();
            });
            n.escapeSetupWhen([&n] { return !n.f.messages.texts.isEmpty(); });
            n.click(n.handBox().cmdSetup);
            QTest::qWait(200); // the push, on the next tick
            const QStringList refused{
                QStringLiteral("invalid input in Maximum Position, must not be below the current position 1000")};
            check(n, n.f.messages.texts == refused && n.f.s.g_lMaxStep == 20000 && !n.counterWritten(),
                  n.f.messages.texts.join('|'));
            n.f.messages.texts.clear();
        }) << QList<int>{ok} << 1000;
        // A lost device is no connected focuser.
        QTest::newRow("move after the device is lost") << noSensor << Sequence([](Night &n) {
            n.call([&] { n.client.Move(5000); });
            n.when(2000, [&] { n.f.sim.closePort(); });
            QTRY_VERIFY_WITH_TIMEOUT(!n.f.serial.IsConnected(), 10000);
            n.call([&] { n.client.Move(3000); });
            n.call([&] {
                if (n.client.Connected())
                    throw DriverError(-1, QString(), QStringLiteral("Connected after the device was lost"));
            });
        }) << QList<int>{ok, notConnected, ok} << Lost;
        // A go-to to a stored position is a move the driver follows and can
        // stop, refused like one while another runs.
        QTest::newRow("go to a stored position") << noSensor << Sequence([](Night &n) {
            n.f.sim.command(QStringLiteral("slot 2 4321"));
            n.call([&] { n.client.gotoStoredPosition(2); });
        }) << QList<int>{ok} << 4321;
        QTest::newRow("go-to while a move runs") << noSensor << Sequence([](Night &n) {
            n.call([&] { n.client.Move(5000); });
            n.when(2000, [&] { n.call([&] { n.client.gotoStoredPosition(0); }); });
        }) << QList<int>{ok, busy} << 5000;
        QTest::newRow("halt during a go-to") << noSensor << Sequence([](Night &n) {
            n.f.sim.command(QStringLiteral("slot 3 9000"));
            n.call([&] { n.client.gotoStoredPosition(3); });
            n.when(3000, [&] { n.call([&] { n.client.Halt(); }); });
        }) << QList<int>{ok, ok} << Stopped;
        QTest::newRow("relative move beyond the largest increment") << noSensor << Sequence([](Night &n) {
            n.f.s.g_bAbsolute = false;
            n.call([&] { n.client.Move(900); });
            n.call([&] { n.client.Move(-1500); });
        }) << QList<int>{ok, range} << 1900;
        QTest::newRow("absolute move below 0") << noSensor << Sequence([](Night &n) {
            n.call([&] { n.client.Move(-10); });
        }) << QList<int>{range} << 1000;
        // clang-format on
    }
    void sequences()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(Sequence, sequence);
        QFETCH(QList<int>, told);
        QFETCH(qint32, end);

        Night n(simArgs);
        sequence(n);
        n.waitForRest();
        n.sampler.stop();
        QCOMPARE(n.told, told);
        // IsMoving was True whenever the motor ran (the device's own motion
        // from its next position read on).
        QCOMPARE(n.blind, QList<qint64>());
        if (end == Stopped) {
            const qint32 at = n.f.sim.position();
            QVERIFY2(at > 2000 && at < 9000, qPrintable(QString::number(at)));
            QCOMPARE(n.client.Position(), at);
        } else if (end >= 0) {
            QCOMPARE(n.f.sim.position(), end);
            if (n.f.s.g_bAbsolute)
                QCOMPARE(n.client.Position(), end);
        }
        QCOMPARE(n.f.messages.texts.size(), end == Lost ? 1 : 0);
    }

    // Compensation switched on after a move was accepted, before a tick has
    // picked the move up, does not drop it: the client was told it is made.
    void moveAcceptedBeforeCompensationIsMade()
    {
        Night n({QStringLiteral("--temp"), QStringLiteral("10.0"), QStringLiteral("--speed"), QStringLiteral("20")});
        DriverState &s = n.f.s;
        s.g_lTempAvgSize = 1;
        s.g_dTempAvgSize = 1;
        QTRY_VERIFY_WITH_TIMEOUT(s.g_bCanTemp, 5000);
        n.call([&] {
            n.client.Move(3000);
            n.client.TempComp(true);
        });
        n.waitForRest();
        QCOMPARE(n.told, QList<int>{0});
        QCOMPARE(n.f.sim.position(), 3000);
        QCOMPARE(n.client.Position(), 3000);
        QCOMPARE(n.client.TempComp(), true);
        QCOMPARE(n.f.messages.texts, QStringList());
    }

    // A halt while the driver compensates for temperature stops that
    // motion; compensation goes on from the temperature of that moment.
    void haltDuringCompensation()
    {
        Night n({QStringLiteral("--temp"), QStringLiteral("10.0"), QStringLiteral("--speed"), QStringLiteral("20")});
        DriverState &s = n.f.s;
        s.g_dTempMax = 1.0;
        s.g_lTempSteps = 900;
        s.g_lTempAvgSize = 1;
        s.g_dTempAvgSize = 1;
        // The sensor is found on the next temperature step; then the client
        // switches compensation on.
        QTRY_VERIFY_WITH_TIMEOUT(s.g_bCanTemp, 5000);
        n.call([&] { n.client.TempComp(true); });
        // Compensation starts from a fresh reading, taken once the device
        // has settled.
        QTRY_VERIFY_WITH_TIMEOUT(!s.freshTemperaturePending, 5000);
        n.f.sim.setTemperature(11.0);
        n.when(1200, [&] { n.call([&] { n.client.Halt(); }); });
        QTRY_VERIFY_WITH_TIMEOUT(n.told.size() == 2, 10000);
        n.waitForRest();
        QCOMPARE(n.told, (QList<int>{0, 0}));
        const qint32 stopped = n.f.sim.position();
        QVERIFY2(stopped > 1200 && stopped < 1900, qPrintable(QString::number(stopped)));
        QVERIFY(!n.f.sim.moving());
        // Nothing takes the compensation up again at the same temperature.
        QTest::qWait(1500);
        QCOMPARE(n.f.sim.position(), stopped);
        QCOMPARE(n.f.messages.texts, QStringList());
    }
};

QTEST_MAIN(tst_ClientSequences)
#include "tst_ClientSequences.moc"
