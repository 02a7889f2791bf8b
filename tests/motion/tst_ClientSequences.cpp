// SPDX-License-Identifier: GPL-3.0-or-later
// What a client is told, and where the focuser ends, for the sequences of a
// real night: a halt with nothing moving, a halt and a move right after
// it, a move while one runs, a reconnect in the middle of a move, the
// operator's setup opened and closed in the middle of one, a move after the
// device was lost, a halt while the driver compensates for
// temperature, and the requests beyond the focuser's limits.  Every row
// runs against the simulator over a real pseudo-terminal, with the poll
// cycle ticking on its timer and the client's calls made from inside the
// driver's pauses, as a network client is served.

#include "ascom/ClientHost.h"
#include "ascom/Focuser.h"
#include "core/DriverError.h"
#include "support/DriverFixture.h"
#include "support/FaultAftermath.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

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
        setupDialogOf(f.s)->MaxStep(20000);
        f.s.g_lMaxStep = 20000;
        f.s.g_lSGPMove2Delay = 5;
        f.s.g_oPollTimer->start();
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
    // the device has gone beyond `position`.
    void when(qint32 position, const std::function<void()> &act)
    {
        auto *watch = new QTimer(&watchers);
        watch->setInterval(2);
        QObject::connect(watch, &QTimer::timeout, [this, watch, position, act] {
            if (f.sim.position() > position) {
                watch->stop();
                act();
            }
        });
        watch->start();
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

    DriverFixture f;
    ClientHost host;
    Focuser &client;
    QList<int> told;
    QObject watchers;
};

using Sequence = std::function<void(Night &)>;

// Where a row ends when not at a position of its own: the link lost, or
// stopped short by a halt somewhere on the way.
constexpr qint32 Lost = -1;
constexpr qint32 Stopped = -2;

} // namespace

class tst_ClientSequences : public QObject {
    Q_OBJECT

private slots:
    void sequences_data()
    {
        QTest::addColumn<Sequence>("sequence");
        QTest::addColumn<QList<int>>("told");
        QTest::addColumn<qint32>("end");

        const int ok = 0, busy = errors::MoveWhileMoving, range = errors::OutOfRange,
                  notConnected = errors::NotConnected;

        // Halt means stop and only stop: with nothing moving nothing moves,
        // and nothing is left to cut the next move short.
        QTest::newRow("halt while idle") << Sequence([](Night &n) {
            n.call([&] { n.client.Halt(); });
            n.waitForRest();
            QTest::qWait(100);
            n.call([&] { n.client.Move(3000); });
        }) << QList<int>{ok, ok} << 3000;
        QTest::newRow("halt, then move at once") << Sequence([](Night &n) {
            n.call([&] { n.client.Halt(); });
            n.call([&] { n.client.Move(3000); });
        }) << QList<int>{ok, ok} << 3000;
        // One move at a time: the second is refused at the call, not
        // answered and then dropped.
        QTest::newRow("move while one runs") << Sequence([](Night &n) {
            n.call([&] { n.client.Move(5000); });
            n.when(2000, [&] { n.call([&] { n.client.Move(1500); }); });
        }) << QList<int>{ok, busy} << 5000;
        // A client that reconnects mid-move gets the link it had; the move
        // goes on and IsMoving keeps telling the truth about it.
        QTest::newRow("reconnect during a move") << Sequence([](Night &n) {
            n.call([&] { n.client.Move(5000); });
            n.when(2000, [&] {
                n.call([&] { n.client.Connected(false); });
                n.call([&] { n.client.Connected(true); });
                n.call([&] {
                    if (!n.client.IsMoving())
                        throw DriverError(-1, QString(), QStringLiteral("IsMoving False while the motor runs"));
                });
            });
        }) << QList<int>{ok, ok, ok, ok} << 5000;
        // The operator's setup, opened and closed while the move runs,
        // starts the poll timer from inside the move: no tick may run
        // inside it, so the move is sent once, in its own chunks.
        QTest::newRow("setup opened and closed during a move") << Sequence([](Night &n) {
            n.call([&] { n.client.Move(5000); });
            n.when(2000, [&] {
                auto *closer = new QTimer(&n.watchers);
                closer->setInterval(20);
                QObject::connect(closer, &QTimer::timeout, [&n, closer] {
                    if (setupDialogOf(n.f.s)->isVisible()) {
                        closer->stop();
                        setupDialogOf(n.f.s)->cmdCancel->click();
                    }
                });
                closer->start();
                handBoxOf(n.f.s)->cmdSetup->click();
            });
            n.waitForRest();
            n.call([&] {
                const QByteArrayList chunks{":F10999#", ":F10999#", ":F10999#", ":F10999#", ":F10004#"};
                if (n.f.receivedMoves() != chunks)
                    throw DriverError(-1, QString(), QString::fromLatin1(n.f.receivedMoves().join(' ')));
            });
        }) << QList<int>{ok, ok} << 5000;
        // A lost device is no connected focuser.
        QTest::newRow("move after the device is lost") << Sequence([](Night &n) {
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
        QTest::newRow("go to a stored position") << Sequence([](Night &n) {
            n.f.sim.command(QStringLiteral("slot 2 4321"));
            n.call([&] { n.client.gotoStoredPosition(2); });
            n.call([&] {
                if (!n.client.IsMoving())
                    throw DriverError(-1, QString(), QStringLiteral("IsMoving False right after the go-to"));
            });
        }) << QList<int>{ok, ok} << 4321;
        QTest::newRow("go-to while a move runs") << Sequence([](Night &n) {
            n.call([&] { n.client.Move(5000); });
            n.when(2000, [&] { n.call([&] { n.client.gotoStoredPosition(0); }); });
        }) << QList<int>{ok, busy} << 5000;
        QTest::newRow("halt during a go-to") << Sequence([](Night &n) {
            n.f.sim.command(QStringLiteral("slot 3 9000"));
            n.call([&] { n.client.gotoStoredPosition(3); });
            n.when(3000, [&] { n.call([&] { n.client.Halt(); }); });
        }) << QList<int>{ok, ok} << Stopped;
        QTest::newRow("relative move beyond the largest increment") << Sequence([](Night &n) {
            n.f.s.g_bAbsolute = false;
            n.call([&] { n.client.Move(900); });
            n.call([&] { n.client.Move(-1500); });
        }) << QList<int>{ok, range} << 1900;
        QTest::newRow("absolute move below 0") << Sequence([](Night &n) {
            n.call([&] { n.client.Move(-10); });
        }) << QList<int>{range} << 1000;
    }
    void sequences()
    {
        QFETCH(Sequence, sequence);
        QFETCH(QList<int>, told);
        QFETCH(qint32, end);

        Night n;
        sequence(n);
        n.waitForRest();
        QCOMPARE(n.told, told);
        if (end == Stopped) {
            const qint32 at = n.f.sim.position();
            QVERIFY2(at > 3000 && at < 9000, qPrintable(QString::number(at)));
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
