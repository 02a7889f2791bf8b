// SPDX-License-Identifier: GPL-3.0-or-later
#include "ascom/AscomSupport.h"
#include "ascom/Focuser.h"
#include "ascom/TempComp.h"
#include "core/DriverError.h"
#include "core/TemperatureMarkers.h"
#include "device/CommandProtocol.h"
#include "device/DeviceExchange.h"
#include "support/DriverFixture.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"
#include "ui/frmShowT.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

#include <numeric>

using namespace kelto;
using traffic::Category;

namespace {

constexpr int Start = 5000;

// A driver on an open link to the simulator, at position 5000, set up to
// compensate 10 steps per degree.
struct Rig : test::DriverFixture {
    // The port is opened before the fields are written, so opening it cannot replace them.
    // Simulator and g_lPosition must start at the same value, because the tests work out end
    // positions from Start.
    Rig()
    {
        openPort();
        sim.setPosition(Start);
        s.g_bAbsolute = true;
        s.g_lPosition = Start;
        s.g_bCanTemp = true;
        s.g_bTempProbe = true;
        s.g_bAllowTempComp = true;
        // The change in degrees that triggers compensation. At exactly this value the timer step
        // moves but the client's pass does not; both tables have a row for it.
        s.g_dTempMax = 1.0;
        s.g_lTempSteps = 10;
    }

    // The average as the readings left it: a temperature, or the marker for
    // none.
    void average(double value)
    {
        s.g_dTempAvg = value;
        s.tempAvgIsReading = value != temperature::NoReading;
    }

    // The moves the device has received so far.  A status query first: its
    // reply leaves the device after every byte written before it.
    QList<int> moves()
    {
        device::query(serial, protocol::status(), protocol::replyLength::Status);
        return test::signedMoves(receivedMoves());
    }
};

// Net travel: backlash pairs such as 30, -30 cancel out, leaving the distance the focuser should
// really have covered.
int sum(const QList<int> &moves) { return std::accumulate(moves.begin(), moves.end(), 0); }

} // namespace

class tst_TempComp : public QObject {
    Q_OBJECT

private slots:
    void timerStep_data()
    {
        // clang-format off
        QTest::addColumn<bool>("synchronous");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<int>("dirLast");
        QTest::addColumn<bool>("allow");
        QTest::addColumn<bool>("probeShown");
        QTest::addColumn<double>("avg");
        QTest::addColumn<QList<int>>("moves"); // as the device saw them
        QTest::addColumn<int>("dirLastAfter");

        // Last compensation at 10.0 degrees, backlash 30 steps.
        QTest::newRow("+1.25 rounds half to even")
            << false << false << 0 << true << true << 11.25 << QList<int>{12} << 1;
        // 1.75 degrees at 10 steps each is 17.5, which goes to the even 18, while the 12.5 of the
        // row above goes to 12. Rounding halves upward would give 13 there, so the two rows are
        // needed together.
        QTest::newRow("+1.75") << false << false << 0 << true << true << 11.75 << QList<int>{18} << 1;
        QTest::newRow("change equal to the trigger")
            << false << false << 0 << true << true << 11.0 << QList<int>{10} << 1;
        QTest::newRow("change below the trigger") << false << false << 0 << true << true << 10.99 << QList<int>{} << 0;
        // One degree down is -10 steps. The last move was outward (1), so the direction changes
        // and 30 steps of backlash are run out and back first. The rows above that also change
        // direction are not synchronous and expect no backlash moves.
        QTest::newRow("falling after an outward one")
            << true << false << 1 << true << true << 9.0 << QList<int>{30, -30, -10} << 0;
        QTest::newRow("falling after an inward one")
            << true << false << 0 << true << true << 9.0 << QList<int>{-10} << 0;
        QTest::newRow("first rising one takes up backlash")
            << true << false << 0 << true << true << 11.0 << QList<int>{-30, 30, 10} << 1;
        // Reversal flips the sign sent to the device: a rise now gives -10, and both the moves and
        // the recorded direction match those of the falling row without reversal.
        QTest::newRow("reversed, rising after outward")
            << true << true << 1 << true << true << 11.0 << QList<int>{30, -30, -10} << 0;
        QTest::newRow("reversed, rising after inward")
            << true << true << 0 << true << true << 11.0 << QList<int>{-10} << 0;
        // -99.9 is far beyond the trigger measured from 10.0, so it has to be recognized as no
        // reading; otherwise it would cause a huge inward move.
        QTest::newRow("no valid reading") << true << false << 1 << true << true << -99.9 << QList<int>{} << 1;
        QTest::newRow("not allowed") << true << false << 1 << false << true << 9.0 << QList<int>{} << 1;
        // Such a move would be sent but never booked, and so repeated.
        QTest::newRow("probe not shown") << true << false << 1 << true << false << 9.0 << QList<int>{} << 1;
        // clang-format on
    }

    // Three ticks in a row: the first compensates, and the moves it books
    // end the trigger for the others.  Absolute mode throughout, so a step
    // count taken for a target would show as a wild move.
    void timerStep()
    {
        QFETCH(bool, synchronous);
        QFETCH(bool, reverse);
        QFETCH(int, dirLast);
        QFETCH(bool, allow);
        QFETCH(bool, probeShown);
        QFETCH(double, avg);
        QFETCH(QList<int>, moves);
        QFETCH(int, dirLastAfter);

        Rig rig;
        DriverState &s = rig.s;
        s.g_bSynchronous = synchronous;
        s.g_bReverse = reverse;
        s.g_lDirLast = dirLast;
        s.g_bAllowTempComp = allow;
        s.g_bTempProbe = probeShown;
        s.g_lBacklashComp = 30;
        s.g_dLastCompTemp = 10.0;
        rig.average(avg);

        for (int tick = 0; tick < 3; ++tick)
            TempCompStep(s);

        QCOMPARE(rig.moves(), moves);
        QCOMPARE(s.g_bAbsolute, true);
        QCOMPARE(s.g_lDirLast, dirLastAfter);
        rig.sim.waitIdle();
        QCOMPARE(rig.sim.position(), Start + sum(moves));
        QCOMPARE(s.g_dLastCompTemp, moves.isEmpty() ? 10.0 : avg);
    }

    // A compensation may not do what a client could not: a step larger than
    // the largest increment, or one that would leave the focuser's travel,
    // is not made, and the operator hears of it once, not on every tick.
    void stepBeyondTheLimits_data()
    {
        // clang-format off
        QTest::addColumn<int>("maxInc");
        QTest::addColumn<int>("maxStep");
        QTest::addColumn<QString>("why");
        QTest::newRow("larger than the largest increment") << 15 << 36000 << "maximum increment of 15";
        QTest::newRow("beyond the maximum position") << 999 << 5010 << "outside 0 to 5010";
        // clang-format on
    }
    void stepBeyondTheLimits()
    {
        QFETCH(int, maxInc);
        QFETCH(int, maxStep);
        QFETCH(QString, why);
        Rig rig;
        DriverState &s = rig.s;
        s.g_lMaxInc = maxInc;
        s.g_lMaxStep = maxStep;
        s.g_dLastCompTemp = 10.0;
        rig.average(12.0); // 20 steps out
        for (int tick = 0; tick < 3; ++tick)
            TempCompStep(s);
        QCOMPARE(rig.moves(), QList<int>());
        QCOMPARE(rig.sim.position(), Start);
        QCOMPARE(rig.messages.texts.size(), 1);
        QVERIFY2(rig.messages.texts.first().contains(why), qPrintable(rig.messages.texts.first()));

        // Within the limits again, it compensates as usual.
        s.g_lMaxInc = 999;
        s.g_lMaxStep = 36000;
        TempCompStep(s);
        QCOMPARE(rig.moves(), QList<int>{20});
        QCOMPARE(rig.messages.texts.size(), 1);
    }

    // A client polling while the step waits for the motor still sees the
    // absolute focuser it connected to.
    void clientPositionServedDuringAStep()
    {
        Rig rig;
        DriverState &s = rig.s;
        s.g_bSynchronous = true;
        s.g_lDirLast = 1;
        s.g_lBacklashComp = 30;
        s.g_dLastCompTemp = 10.0;
        rig.average(9.0);
        Focuser client(s);
        client.Connected(true);
        int served = 0;
        int refused = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            try {
                client.Position();
                ++served;
            } catch (const DriverError &) {
                ++refused;
            }
        });
        poll.start(1);
        TempCompStep(s);
        poll.stop();
        QVERIFY(served > 0);
        QCOMPARE(refused, 0);
        QCOMPARE(rig.moves(), (QList<int>{30, -30, -10}));
    }

    void clientPass_data()
    {
        // clang-format off
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<bool>("synchronous");
        QTest::addColumn<bool>("backlashIn");
        QTest::addColumn<bool>("tempComp");
        QTest::addColumn<bool>("allow");
        QTest::addColumn<double>("avg");
        QTest::addColumn<QList<int>>("moves");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QString>("shown");

        // Last compensation at 12.0 degrees, backlash 20 steps, sample index 7.
        const QStringList falling{
            "Temperture API do_tempcomp:  lastcomp= 12.0 avg= 10.6",
            "Temperture should comp, Index = 7 lastcomptemp= 12 currentavg= 10.6 Max temp for change= 1",
            "Timer Temp >DeltaT 7 lastcomp= 12 avg= 10.6 Max Delta = 1",
            "Temperture Compensation backlash endpoint=4986 inc = 20 Backup up to = 4966",
            "Timer Temp Comp final move to 4986 inc = -14",
        };
        // A rise of 1.5 degrees gives 15 steps, hence endpoint 5015, overshot by the 20 backlash
        // steps to 5035. In the falling list 1.4 degrees give -14: endpoint 4986, overshot to
        // 4966.
        const QStringList rising{
            "Temperture API do_tempcomp:  lastcomp= 12.0 avg= 13.5",
            "Temperture should comp, Index = 7 lastcomptemp= 12 currentavg= 13.5 Max temp for change= 1",
            "Timer Temp >DeltaT 7 lastcomp= 12 avg= 13.5 Max Delta = 1",
            "Temperture Compensation backlash endpoint = 5015 inc = 20 Forward to = 5035",
            "Timer Temp Comp final move to 5015 inc = 15",
        };
        // Index 3 is the backlash line, so the lists above have to keep their order.
        QStringList risingNoBacklash = rising;
        risingNoBacklash.removeAt(3);

        // From 5000 the device goes -34 to 4966 and then +20 to 4986, approaching the endpoint
        // against the backlash.
        QTest::newRow("worked example") << true << true << true << true << true << 10.6 << QList<int>{-34, 20}
                                        << falling << "10.6";
        // Here the first move is the backlash alone, -20, and the second makes up the rest: -14 +
        // 20 = 6. The net travel is -14 as in absolute mode, and the log is the same.
        QTest::newRow("relative mode ends at the endpoint")
            << false << true << true << true << true << 10.6 << QList<int>{-20, 6} << falling << "10.6";
        QTest::newRow("outward backlash")
            << true << true << false << true << true << 13.5 << QList<int>{35, -20} << rising << "13.5";
        QTest::newRow("outward backlash, relative")
            << false << true << false << true << true << 13.5 << QList<int>{20, -5} << rising << "13.5";
        // With g_bTempComp off the backlash move is left out, but its log line is still expected,
        // as this row uses the full falling list.
        QTest::newRow("compensation off: final move only")
            << true << true << true << false << true << 10.6 << QList<int>{-14} << falling << "10.6";
        QTest::newRow("backlash set for the other direction")
            << true << true << true << true << true << 13.5 << QList<int>{15} << risingNoBacklash << "13.5";
        // A change of exactly one degree is not enough here, as the pass wants more than the
        // trigger. It stops before the ">DeltaT" line.
        QTest::newRow("change equal to the trigger")
            << true << true << true << true << true << 11.0 << QList<int>{}
            << QStringList{"Temperture API do_tempcomp:  lastcomp= 12.0 avg= 11.0",
                           "Temperture should comp, Index = 7 lastcomptemp= 12 currentavg= 11 Max temp for change= 1"}
            << "11.0";
        // The missing reading gets past the trigger, since it differs so much, and is stopped
        // after the third line. The hand box shows dashes instead of a number.
        QTest::newRow("no valid reading") << true << true << true << true << true << -99.9 << QList<int>{}
                                          << QStringList{"Temperture API do_tempcomp:  lastcomp= 12.0 avg= -99.9",
                                                         "Temperture should comp, Index = 7 lastcomptemp= 12 "
                                                         "currentavg= -99.9 Max temp for change= 1",
                                                         "Timer Temp >DeltaT 7 lastcomp= 12 avg= -99.9 Max Delta = 1"}
                                          << "--.-";
        // Stops after the first line, yet the temperature display is refreshed all the same.
        QTest::newRow("not allowed") << true << true << true << true << false << 10.6 << QList<int>{}
                                     << QStringList{"Temperture API do_tempcomp:  lastcomp= 12.0 avg= 10.6"} << "10.6";
        // clang-format on
    }

    // One pass a client asks for, through the driver object.
    void clientPass()
    {
        QFETCH(bool, absolute);
        QFETCH(bool, synchronous);
        QFETCH(bool, backlashIn);
        QFETCH(bool, tempComp);
        QFETCH(bool, allow);
        QFETCH(double, avg);
        QFETCH(QList<int>, moves);
        QFETCH(QStringList, log);
        QFETCH(QString, shown);

        Rig rig;
        DriverState &s = rig.s;
        s.g_bAbsolute = absolute;
        s.g_bSynchronous = synchronous;
        s.g_bBacklashDir = backlashIn;
        s.g_bTempComp = tempComp;
        s.g_bAllowTempComp = allow;
        s.g_lBacklashComp = 20;
        s.g_lTempIndex = 7;
        s.g_dLastCompTemp = 12.0;
        rig.average(avg);
        rig.openTraffic();
        test::logOnly(rig.s, {Category::Temp});
        handBoxOf(rig.s)->TempTF->setText(QStringLiteral("stale"));

        Focuser client(s);
        client.Connected(true);
        client.do_tempcomp();

        QCOMPARE(rig.moves(), moves);
        rig.sim.waitIdle();
        QCOMPARE(rig.sim.position(), Start + sum(moves));
        QCOMPARE(s.g_dLastCompTemp, moves.isEmpty() ? 12.0 : avg);
        QCOMPARE(handBoxOf(rig.s)->TempTF->text(), shown);
        // The moves write lines of their own; these are the pass's.
        QStringList lines = rig.traffic().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        lines.removeIf([](const QString &l) {
            return !l.startsWith(QLatin1String("Temperture ")) && !l.startsWith(QLatin1String("Timer Temp "));
        });
        QCOMPARE(lines, log);
    }
};

QTEST_MAIN(tst_TempComp)
#include "tst_TempComp.moc"
