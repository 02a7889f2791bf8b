// SPDX-License-Identifier: GPL-3.0-or-later
#include "ascom/AscomSupport.h"
#include "ascom/ClientHost.h"
#include "ascom/Focuser.h"
#include "core/DriverError.h"
#include "core/TextFormat.h"
#include "core/WorkRequests.h"
#include "device/Temperature.h"
#include "support/DriverFixture.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"
#include "ui/frmShowT.h"

#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace kelto;
using test::DriverFixture;
using traffic::Category;

namespace {

// Starts with a space because the rows put the refused item in front of it: "Property Position"
// plus this text gives the whole description that errors() compares.
const QString NotImplementedText = QStringLiteral(" is not implemented by this telescope driver object.");
const QString NotConnectedText = QStringLiteral("The scope is not connected");
// Compared as a whole, so spelling and spacing, the joined "MoveThe" included, have to match what
// the driver raises.
const QString TempCompMoveText =
    QStringLiteral("MoveThe focuser cannot be moved while temperature compensation running");

// State a test row asks for, applied to a freshly started driver.
struct Setup {
    // The defaults describe an absolute, connected focuser without a probe, and a row names only
    // what differs. Rows use designated initializers, which C++ accepts only in declaration order,
    // so moving a field here breaks rows such as {.linked = false, .canTemp = true}.
    bool absolute = true;
    bool linked = true;
    // Sets both the capability flag and the probe flag in apply(), so a row cannot ask for one
    // without the other.
    bool canTemp = false;
    bool allow = false;
    bool stepSizeAvail = true;
    bool internalComp = false; // the device's own compensation is on
};

// A linked row has its client connected to an open port, as a client
// connects after the operator has.
void apply(DriverFixture &fx, const Setup &setup, Focuser &client)
{
    DriverState &s = fx.s;
    // The mode is in place before the client connects; the remaining flags wait until after it.
    s.g_bAbsolute = setup.absolute;
    if (setup.linked) {
        // The port has to be open first, so that Connected(true) joins an open link as it would
        // after the operator has connected.
        fx.openPort();
        client.Connected(true);
    }
    // Written after the connection, so that the row's values stand whatever connecting left in
    // these flags.
    s.g_bCanTemp = setup.canTemp;
    s.g_bTempProbe = setup.canTemp;
    s.g_bAllowTempComp = setup.allow;
    s.g_bStepSizeAvail = setup.stepSizeAvail;
    // Comes last, on top of the probe flags, because the rows that use it combine a present probe
    // with a device that compensates by itself.
    if (setup.internalComp)
        test::deviceCompensates(*handBoxOf(s));
}

// Calls one member by the name a test row gives it.
void call(Focuser &f, const QString &member, int arg = 0)
{
    // A bare name reads a property and "=true" or "=false" writes it; only Move uses arg. Results
    // are dropped, since callers look at the exception or the log. An unknown name marks the test
    // as failed, but QFAIL returns only from this function, so the caller carries on.
    if (member == QLatin1String("Absolute"))
        f.Absolute();
    else if (member == QLatin1String("Link"))
        f.Link();
    else if (member == QLatin1String("Connected"))
        f.Connected();
    else if (member == QLatin1String("Link=true"))
        f.Link(true);
    else if (member == QLatin1String("MaxIncrement"))
        f.MaxIncrement();
    else if (member == QLatin1String("MaxStep"))
        f.MaxStep();
    else if (member == QLatin1String("Position"))
        f.Position();
    else if (member == QLatin1String("StepSize"))
        f.StepSize();
    else if (member == QLatin1String("Temperature"))
        f.Temperature();
    else if (member == QLatin1String("TempComp"))
        f.TempComp();
    else if (member == QLatin1String("TempComp=true"))
        f.TempComp(true);
    else if (member == QLatin1String("TempComp=false"))
        f.TempComp(false);
    else if (member == QLatin1String("TempCompAvailable"))
        f.TempCompAvailable();
    else if (member == QLatin1String("IsMoving"))
        f.IsMoving();
    else if (member == QLatin1String("Halt"))
        f.Halt();
    else if (member == QLatin1String("Move"))
        f.Move(arg);
    else
        QFAIL(qPrintable(QStringLiteral("no member ") + member));
}

// Turns a refusal into a value the test can inspect; an empty result means the call went through.
// Only DriverError is caught, so an exception of another type still ends the test. trafficTexts()
// ignores the result, as a refused call has a log line too.
std::optional<DriverError> errorOf(Focuser &f, const QString &member, int arg = 0)
{
    try {
        call(f, member, arg);
    } catch (const DriverError &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

// Lets the type be a data column and be read by QFETCH. The macro specializes a Qt template, so it
// has to stand at global scope, after the unnamed namespace has closed.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Category)

class tst_Focuser : public QObject {
    Q_OBJECT

private slots:
    // No port is opened and no client connects here, so these five properties have to answer
    // without a link.
    void identity()
    {
        DriverFixture fx;
        Focuser f(fx.s);
        QCOMPARE(f.Name(), QStringLiteral("ZEPRA KELTO"));
        QCOMPARE(f.Description(), QStringLiteral("ZEPRA KELTO Stepper Focuser Controller"));
        QCOMPARE(f.DriverInfo(), QStringLiteral("ZEPRA KELTO Stepper Focuser Controller"));
        QCOMPARE(f.DriverVersion(), QStringLiteral("6.0.4"));
        QCOMPARE(f.InterfaceVersion(), QStringLiteral("V2"));
    }

    // Each refusal carries its number and text, comes before any change to
    // the queue, the halt request or the compensation state, and the checks
    // come in their order (mode or capability before the connection).
    void errors_data()
    {
        // clang-format off
        QTest::addColumn<QString>("member");
        // Matters to the Move rows only; the others pass 0.
        QTest::addColumn<int>("arg");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("description");

        // Copied into int because QTestData checks the type of each streamed value against its
        // column. The int(...) casts in the rows below serve the same purpose.
        const int notImpl = errors::NotImplemented, notConn = errors::NotConnected;
        const Setup unlinked{.linked = false};

        // Two reasons to refuse apply at once here, and the expected number tells which check came
        // first. The next row removes the mode reason and so gets the connection error.
        QTest::newRow("Position, relative, not connected")
            << "Position" << 0 << Setup{.absolute = false, .linked = false} << notImpl
            << "Property Position" + NotImplementedText;
        QTest::newRow("Position, absolute, not connected")
            << "Position" << 0 << unlinked << notConn << NotConnectedText;
        QTest::newRow("StepSize not offered")
            << "StepSize" << 0 << Setup{.stepSizeAvail = false} << notImpl << "Property StepSize" + NotImplementedText;
        QTest::newRow("Temperature without probe, not connected")
            << "Temperature" << 0 << unlinked << notImpl << "Property Temperature" + NotImplementedText;
        QTest::newRow("Temperature with probe, not connected")
            << "Temperature" << 0 << Setup{.linked = false, .canTemp = true} << notConn << NotConnectedText;
        QTest::newRow("TempComp on without probe, not connected")
            << "TempComp=true" << 0 << unlinked << notImpl << "Property TempComp" + NotImplementedText;
        // Connected and with a probe, so the device's own compensation is the one reason left. It
        // shares its number with the missing probe, and only the description tells the two apart.
        QTest::newRow("TempComp on while the device compensates")
            << "TempComp=true" << 0 << Setup{.canTemp = true, .internalComp = true} << notImpl
            << "Internal Comp enabled, ignored" + NotImplementedText;
        QTest::newRow("TempComp on, not connected")
            << "TempComp=true" << 0 << Setup{.linked = false, .canTemp = true} << notConn << NotConnectedText;
        // This row has no probe either, yet it expects the connection error: switching off does
        // not ask for the capability, unlike switching on.
        QTest::newRow("TempComp off, not connected")
            << "TempComp=false" << 0 << unlinked << notConn << NotConnectedText;
        QTest::newRow("TempComp read, not connected") << "TempComp" << 0 << unlinked << notConn << NotConnectedText;
        QTest::newRow("IsMoving, not connected") << "IsMoving" << 0 << unlinked << notConn << NotConnectedText;
        QTest::newRow("Halt, not connected") << "Halt" << 0 << unlinked << notConn << NotConnectedText;
        QTest::newRow("Move, not connected") << "Move" << 100 << unlinked << notConn << NotConnectedText;
        // One step past the 8000 that errors() sets as the maximum. The relative row after it
        // shows that the same limit holds in both modes.
        QTest::newRow("Move beyond the maximum")
            << "Move" << 8001 << Setup{} << int(errors::OutOfRange) << "Move requsted beyond limit, aborted";
        QTest::newRow("Move beyond the maximum, relative")
            << "Move" << 8001 << Setup{.absolute = false} << int(errors::OutOfRange)
            << "Move requsted beyond limit, aborted";
        // Both the range and the running compensation forbid this move, and the range is reported.
        // The next row asks for 100, which is in range, so there the compensation error appears.
        QTest::newRow("Move beyond the maximum during compensation")
            << "Move" << 8001 << Setup{.canTemp = true, .allow = true} << int(errors::OutOfRange)
            << "Move requsted beyond limit, aborted";
        QTest::newRow("Move during compensation") << "Move" << 100 << Setup{.canTemp = true, .allow = true}
                                                  << int(errors::MoveDuringTempComp) << TempCompMoveText;
        // Refused at the call rather than accepted and failed in the cycle,
        // where no client would hear of it.
        QTest::newRow("Move below 0") << "Move" << -1 << Setup{} << int(errors::OutOfRange)
                                      << "Move requsted beyond limit, aborted";
        // The sign does not matter for the increment: -501 has a size of 501, one more than the
        // 500 set in errors(). The text differs from the one for the maximum, so the two limits
        // cannot be confused.
        QTest::newRow("Move beyond the largest increment, relative")
            << "Move" << -501 << Setup{.absolute = false} << int(errors::OutOfRange)
            << "Move: The property value is out of range";
        // clang-format on
    }

    // Calls the member once in the state the row asks for, then checks the error and that the
    // driver's state is as it was before the call.
    void errors()
    {
        QFETCH(QString, member);
        QFETCH(int, arg);
        QFETCH(Setup, setup);
        QFETCH(int, number);
        QFETCH(QString, description);

        DriverFixture fx;
        Focuser f(fx.s);
        apply(fx, setup, f);
        // These limits are set after apply() and give the rows their edges: 8001 is just over the
        // maximum and -501 just over the increment.
        setupDialogOf(fx.s)->MaxStep(8000);
        fx.s.g_lMaxInc = 500;
        // A marker no row asks to move to. If a refused Move had already stored its target, 777
        // would be gone.
        fx.s.g_lPendingTarget = 777;
        // Taken after apply() because the row's setup may itself decide this flag; the test is
        // about the call leaving it alone.
        const bool tempComp = fx.s.g_bTempComp;

        // An empty result means nothing was refused. The QVERIFY then ends the test before the
        // value is dereferenced.
        const auto e = errorOf(f, member, arg);
        QVERIFY(e);
        QCOMPARE(e->number(), number);
        QCOMPARE(e->source(), QStringLiteral("ASCOM ZEPRA_KELTO"));
        QCOMPARE(e->description(), description);

        QCOMPARE(fx.s.g_bPendingMove, false);
        QCOMPARE(fx.s.g_lPendingTarget, 777);
        QVERIFY(!haltPending(fx.s));
        // A refusal neither connects an unlinked client nor drops an existing link.
        QCOMPARE(fx.s.g_bLinked, setup.linked);
        QCOMPARE(fx.s.g_bTempComp, tempComp);
    }

    // Each member logs under its own category box and only there.
    void trafficTexts_data()
    {
        // clang-format off
        QTest::addColumn<QString>("member");
        QTest::addColumn<Setup>("setup");
        // The one category under which the line has to appear; trafficTexts() also makes the call
        // with the other three switched on and expects silence.
        QTest::addColumn<Category>("box");
        QTest::addColumn<QString>("log");

        const Setup probe{.canTemp = true};
        const Setup device{.canTemp = true, .internalComp = true};
        QTest::newRow("Absolute") << "Absolute" << Setup{} << Category::Other << "Absolute: True\r\n";
        QTest::newRow("Link read") << "Link" << Setup{} << Category::Other << "Link: True\r\n";
        // Reading Connected goes through a logged Link read, so two lines are expected, with Link
        // first.
        QTest::newRow("Connected read") << "Connected" << Setup{.linked = false} << Category::Other
                                        << "Link: False\r\nConnected: False\r\n";
        QTest::newRow("Link set, already linked")
            << "Link=true" << Setup{} << Category::Other << "Link: True -> True (done)\r\n";
        // The values in this and the next rows are those trafficTexts() puts into the state: 500,
        // 8000, 1234 and 2.5.
        QTest::newRow("MaxIncrement") << "MaxIncrement" << Setup{} << Category::Other << "MaxIncrement: 500\r\n";
        QTest::newRow("MaxStep") << "MaxStep" << Setup{} << Category::Other << "MaxStep: 8000\r\n";
        QTest::newRow("Position") << "Position" << Setup{} << Category::Other << "Position: 1234\r\n";
        QTest::newRow("StepSize") << "StepSize" << Setup{} << Category::Other << "StepSize: 2.5\r\n";
        QTest::newRow("Temperature") << "Temperature" << probe << Category::Temp << "Temperature: 21.5\r\n";
        QTest::newRow("TempComp read") << "TempComp" << Setup{.canTemp = true, .allow = true} << Category::Temp
                                       << "TempComp: True\r\n";
        // The note falls between the label and the value, so the value lands on a line of its own.
        // For TempCompAvailable, below, the note comes before the label instead.
        QTest::newRow("TempComp read, device compensating")
            << "TempComp" << device << Category::Temp
            << "TempComp: Internal comp manual or auto, disbabled\r\nFalse\r\n";
        QTest::newRow("TempComp off") << "TempComp=false" << probe << Category::Temp
                                      << "TempComp: True -> False (done)\r\n";
        QTest::newRow("TempCompAvailable")
            << "TempCompAvailable" << probe << Category::Temp << "TempCompAvailable: True\r\n";
        QTest::newRow("TempCompAvailable, device compensating")
            << "TempCompAvailable" << device << Category::Temp
            << "Internal comp enabled, ASCOM force disabled\r\nTempCompAvailable: False\r\n";
        // Neither this line nor the plain Move line carries a line ending. Text logged afterwards
        // joins it directly, which matters to a test that polls repeatedly.
        QTest::newRow("IsMoving") << "IsMoving" << Setup{} << Category::Moving << "IsMoving1d: False";
        QTest::newRow("Halt") << "Halt" << Setup{} << Category::Move << "Halt (done)\r\n";
        QTest::newRow("Move") << "Move" << Setup{} << Category::Move << "Move2b: 1200";
        // The requested target is logged before the refusal, and the reason then closes the line.
        QTest::newRow("Move during compensation") << "Move" << Setup{.canTemp = true, .allow = true} << Category::Move
                                                  << "Move2b: 1200 (aborting, TempComp)\r\n";
        // clang-format on
    }

    // Makes the same call twice: first with every box but the row's own ticked, which must log
    // nothing, then with only that box ticked, which must log exactly the expected text.
    void trafficTexts()
    {
        QFETCH(QString, member);
        QFETCH(Setup, setup);
        QFETCH(Category, box);
        QFETCH(QString, log);

        DriverFixture fx;
        DriverState &s = fx.s;
        Focuser f(s);
        apply(fx, setup, f);
        // Set after apply(), so that values picked up while connecting cannot replace the numbers
        // the rows expect.
        setupDialogOf(s)->MaxStep(8000);
        s.g_lMaxStep = 8000;
        s.g_lMaxInc = 500;
        s.g_lPosition = 1234;
        s.g_dStepSize = 2.5;
        // A reading's average, as the temperature step leaves it.
        s.g_dTempAvg = 21.5;
        s.tempAvgIsReading = true;
        s.lastReadingC = 21.5;

        // Removing the row's own box leaves exactly three entries, which is why indexes 0 to 2 are
        // valid below. A further category would have to be added both here and to that index list.
        QList<Category> others{Category::Move, Category::Moving, Category::Temp, Category::Other};
        others.removeAll(box);
        fx.openTraffic();
        test::logOnly(fx.s, {others[0], others[1], others[2]});
        // The result is dropped on purpose, as some rows are refused and still log. 1200 is within
        // both limits set above.
        errorOf(f, member, 1200);
        QCOMPARE(fx.traffic(), QString());

        // A move the first call queued is cancelled, so the second call is
        // made afresh.
        if (member == QLatin1String("Move") && s.g_bPendingMove)
            f.Halt();
        // Switched over only after the Halt above. Halt logs under Move, which is still off at
        // that point, so its line does not end up in the expected text.
        test::logOnly(fx.s, {box});
        errorOf(f, member, 1200);
        QCOMPARE(fx.traffic(), log);
    }

    // The rows run in order of precedence: a running countdown answers even while a move is
    // queued, and only when countdown, queue and motion are all clear is the answer False.
    void isMovingByState_data()
    {
        // clang-format off
        QTest::addColumn<int>("countdown");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("log");

        // The remaining count is part of the text, so 5 has to come back as "fired: 5".
        QTest::newRow("countdown wins") << 5 << true << false << true << "Fake IsMoving timer fired: 5";
        QTest::newRow("queued") << 0 << true << false << true << "IsMoving1a: True";
        QTest::newRow("move under way") << 0 << false << true << true << "IsMoving1c: True";
        QTest::newRow("idle") << 0 << false << false << false << "IsMoving1d: False";
        // clang-format on
    }

    void isMovingByState()
    {
        QFETCH(int, countdown);
        QFETCH(bool, pending);
        QFETCH(bool, busy);
        QFETCH(bool, result);
        QFETCH(QString, log);

        DriverFixture fx;
        Focuser f(fx.s);
        fx.openPort();
        f.Connected(true);
        // The three sources of the answer are written directly, after the connection, so each row
        // tests the decision alone without running a move.
        fx.s.g_lMoveDelayCount = countdown;
        fx.s.g_bPendingMove = pending;
        fx.s.motionUnderWay = busy;
        // The cycle's own busy flag is no motion: a tick that only reads the
        // temperature moves nothing.
        fx.s.g_bmoving = true;
        fx.openTraffic();
        test::logOnly(fx.s, {Category::Moving});
        QCOMPARE(f.IsMoving(), result);
        QCOMPARE(fx.traffic(), log);
    }

    // A client's whole move through the real poll cycle: connect, queue,
    // poll IsMoving (also from inside the cycle's pauses, as a client is
    // served), and read the position the device reports.
    void clientMoveThroughThePollCycle()
    {
        DriverFixture fx;
        DriverState &s = fx.s;
        // Set before linking, so that the 1000 checked after Link(true) can only have been read
        // from the device.
        fx.sim.setPosition(1000);
        s.g_bAbsolute = true;
        fx.openTraffic();
        test::logOnly(fx.s, {Category::Other, Category::Moving});
        Focuser f(s);

        // No openPort() comes before this, unlike in most tests here: Link(true) has to open the
        // port itself.
        f.Link(true);
        QVERIFY(s.g_oSerial->IsConnected());
        QCOMPARE(s.g_bLinked, true);
        QCOMPARE(fx.traffic(), QStringLiteral("Link: False -> True (done)\r\n"));
        QCOMPARE(s.g_lPosition, 1000);

        setupDialogOf(s)->MaxStep(8000);
        // A short countdown keeps the test quick, while ten counts at a 3 ms poll leave room to
        // see it.
        s.g_lSGPMove2Delay = 10;
        // Drops the Other and Move lines, so that the text collected by each poll is IsMoving's
        // alone.
        test::logOnly(fx.s, {Category::Moving});
        f.Move(1600);
        QCOMPARE(s.g_bPendingMove, true);
        QCOMPARE(s.g_lPendingTarget, 1600);

        QList<std::pair<bool, QString>> polls;
        // Keeps the answer together with the text that explains it. The log is cleared before each
        // call because IsMoving lines have no line ending and would otherwise run into one
        // another.
        const auto poll = [&] {
            test::clearLog(fx.s);
            const bool moving = f.IsMoving();
            polls << std::pair{moving, fx.traffic()};
        };
        // Made before control returns to the event loop, so the cycle cannot have taken the move
        // yet and the queued state is certain to be recorded first.
        poll();
        QTimer client;
        QObject::connect(&client, &QTimer::timeout, poll);
        client.start(3);
        // The wait runs the event loop, which drives both the poll cycle and the client timer. It
        // ends at the first False, so an answer that drops to False too early would cut the list
        // short and fail the checks below.
        QTRY_VERIFY_WITH_TIMEOUT(!polls.last().first, 10000);
        client.stop();

        // Queued, then the spacing countdown (loaded as the move starts),
        // then the cycle's own busy flag until it is idle.
        QCOMPARE(polls.first(), std::pair(true, QStringLiteral("IsMoving1a: True")));
        QCOMPARE(polls.last(), std::pair(false, QStringLiteral("IsMoving1d: False")));
        // Phase 0 is queued, 1 the countdown, 2 the motion state, and it may never go back.
        // lastCount starts at 11, one over the loaded 10, so that the first count seen is
        // accepted.
        int phase = 0, lastCount = s.g_lSGPMove2Delay + 1;
        bool sawCountdown = false;
        // Anchored at both ends, so a poll that logged anything besides the countdown does not
        // match. The group captures the remaining count.
        static const QRegularExpression countdown(QStringLiteral("^Fake IsMoving timer fired: (\\d+)$"));
        for (const auto &[moving, text] : polls) {
            if (text == QLatin1String("IsMoving1a: True")) {
                QCOMPARE(phase, 0);
                QVERIFY(moving);
            } else if (const auto m = countdown.match(text); m.hasMatch()) {
                // Allowed from phase 0 or from an earlier count, but not once the motion state has
                // answered.
                QVERIFY(phase <= 1);
                phase = 1;
                sawCountdown = true;
                QVERIFY(moving);
                // Two polls may fall within one tick and see the same count, so equal is accepted;
                // a rise would mean the countdown was loaded again.
                QVERIFY2(m.captured(1).toInt() <= lastCount, qPrintable(text));
                QVERIFY(m.captured(1).toInt() > 0);
                lastCount = m.captured(1).toInt();
            } else {
                // Motion may be over before a poll sees it, so either text will do. Phase 1 is
                // required first: a False straight after the queue would tell the client the move
                // was done before it began.
                QVERIFY2(text == QLatin1String("IsMoving1c: True") || text == QLatin1String("IsMoving1d: False"),
                         qPrintable(text));
                QCOMPARE(moving, text.endsWith(QLatin1String("True")));
                QVERIFY(phase >= 1);
                phase = 2;
            }
        }
        QVERIFY(sawCountdown);

        // Checked at the device first, then through the client's own read, so a stale stored
        // position cannot pass for an arrival.
        QCOMPARE(fx.sim.position(), 1600);
        test::logOnly(fx.s, {Category::Other});
        QCOMPARE(f.Position(), 1600);
        QCOMPARE(fx.traffic(), QStringLiteral("Position: 1600\r\n"));
    }

    void disconnect_data()
    {
        // clang-format off
        QTest::addColumn<bool>("standalone");
        QTest::addColumn<int>("objects");
        QTest::addColumn<QString>("member");
        // The state of g_bLinked after one client has let go. It follows the number of clients,
        // while the log text follows who started the process: the row with one client in a
        // standalone process logs "ignored" and still ends unlinked.
        QTest::addColumn<bool>("linked");
        QTest::addColumn<QString>("log");

        // One client's disconnect is its own: the link stays while another
        // client holds it, whoever started the process.
        QTest::newRow("standalone, two clients") << true << 2 << "Connected" << true
                                                 << "Connected: True -> False (ignored, not auto launch)\r\n";
        QTest::newRow("standalone, one client") << true << 1 << "Connected" << false
                                                << "Connected: True -> False (ignored, not auto launch)\r\n";
        QTest::newRow("client-started, two clients")
            << false << 2 << "Connected" << true << "Connected: True -> False (done)\r\n";
        QTest::newRow("client-started, one client")
            << false << 1 << "Link" << false << "Link: True -> False (done)\r\n";
        // clang-format on
    }

    // Connects all clients through a ClientHost, lets the first one go, and looks at the link from
    // the driver's side and from each client's.
    void disconnect()
    {
        QFETCH(bool, standalone);
        QFETCH(int, objects);
        QFETCH(QString, member);
        QFETCH(bool, linked);
        QFETCH(QString, log);

        DriverFixture fx;
        // Decided before create() runs, because the host counts objects in g_iObjCount only when a
        // client started the process.
        fx.s.g_bStandalone = standalone;
        ClientHost host(fx.s);
        QList<Focuser *> clients;
        fx.openPort();
        for (int i = 0; i < objects; ++i) {
            clients << host.create();
            clients.last()->Connected(true);
        }
        // Opened after the clients have connected, so that the log holds only the disconnect.
        fx.openTraffic();
        test::logOnly(fx.s, {Category::Other});

        if (member == QLatin1String("Link"))
            clients.first()->Link(false);
        else
            clients.first()->Connected(false);
        QCOMPARE(fx.s.g_bLinked, linked);
        QCOMPARE(fx.traffic(), log);
        // The leaving client reads False even in the rows where g_bLinked stays true for the
        // other. These reads come after the log comparison because reading Connected logs as well.
        QVERIFY(!clients.first()->Connected());
        if (objects > 1)
            QVERIFY(clients.last()->Connected());
        // Letting go of the link does not close the port, not even for the last client.
        QVERIFY(fx.serial.IsConnected());
    }

    // Letting go of the link hands the hand controls back while the port
    // is open; the compensation panel only when there is a probe.
    void disconnectEnablesHandControls_data()
    {
        // clang-format off
        QTest::addColumn<bool>("portOpen");
        QTest::addColumn<bool>("canTemp");
        QTest::newRow("port closed") << false << true;
        QTest::newRow("port open, no probe") << true << false;
        QTest::newRow("port open, probe") << true << true;
        // clang-format on
    }

    // With the port open and no probe, the hand controls come back and the compensation panel
    // stays off; with the port closed, everything stays off.
    void disconnectEnablesHandControls()
    {
        QFETCH(bool, portOpen);
        QFETCH(bool, canTemp);

        DriverFixture fx;
        frmHandBoxT &hb = *handBoxOf(fx.s);
        if (portOpen)
            fx.openPort();
        const QList<QWidget *> hand{hb.cmdIn, hb.cmdOut, hb.ContIN, hb.ContOut, hb.ManStepSize, hb.sldFocusRate};
        const QList<QWidget *> comp{hb.AllowTempCompCB, hb.CompOff, hb.CompManual, hb.CompAuto};
        // Everything starts disabled, so a control found enabled at the end was enabled by the
        // disconnect.
        for (QWidget *w : hand + comp)
            w->setEnabled(false);
        fx.s.g_bCanTemp = canTemp;
        Focuser client(fx.s);
        if (portOpen)
            client.Connected(true);

        // In the closed-port row this client never connected. The call must still go through, and
        // it must not enable anything.
        client.Connected(false);
        for (QWidget *w : hand)
            QVERIFY2(w->isEnabled() == portOpen, qPrintable(w->objectName()));
        for (QWidget *w : comp)
            QVERIFY2(w->isEnabled() == (portOpen && canTemp), qPrintable(w->objectName()));
        QVERIFY(fx.s.g_oSerial->IsConnected() == portOpen);
    }

    // A client switches the driver's own compensation on and off through the
    // hand box's allow box; while it is on, client moves are refused.
    void tempCompOnAndOff()
    {
        DriverFixture fx;
        DriverState &s = fx.s;
        fx.openPort();
        fx.sim.setSensor(true);
        fx.sim.setTemperature(15.0);
        // Runs one temperature step directly instead of waiting for the poll cycle. It must come
        // before the client switches compensation on, which needs the capability.
        QVERIFY(TemperatureStep(s)); // finds the sensor
        QVERIFY(s.g_bCanTemp);
        Focuser f(s);
        f.Connected(true);
        setupDialogOf(s)->MaxStep(8000);
        fx.openTraffic();
        test::logOnly(fx.s, {Category::Temp});

        QCOMPARE(f.TempCompAvailable(), true);
        f.TempComp(true);
        QCOMPARE(s.g_bTempComp, true);
        QCOMPARE(s.g_bAllowTempComp, true);
        QCOMPARE(s.g_bTempProbe, true);
        QCOMPARE(handBoxOf(fx.s)->AllowTempCompCB->checkState(), Qt::Checked);
        // The reference temperature for compensation is the average at the time of switching on.
        QCOMPARE(s.g_dLastCompTemp, s.g_dTempAvg);
        QCOMPARE(f.TempComp(), true);
        // The client is connected and 100 is within range, so compensation is the only reason left
        // to refuse. The same move is accepted after switching off, further down.
        const auto refused = errorOf(f, QStringLiteral("Move"), 100);
        QVERIFY(refused);
        QCOMPARE(refused->number(), int(errors::MoveDuringTempComp));

        f.TempComp(false);
        QCOMPARE(s.g_bTempComp, false);
        QCOMPARE(s.g_bAllowTempComp, false);
        QCOMPARE(handBoxOf(fx.s)->AllowTempCompCB->checkState(), Qt::Unchecked);
        QCOMPARE(f.TempComp(), false);
        f.Move(100);
        QCOMPARE(s.g_bPendingMove, true);
        // Only the beginning is compared, since the later reads and the switching off add lines of
        // their own.
        QVERIFY(
            fx.traffic().startsWith(QStringLiteral("TempCompAvailable: True\r\nTempComp: True -> True (done)\r\n")));
    }

    // Switching compensation on is answered before the fresh average is
    // read: until it is in, clients read the average of before, and then
    // the fresh one.
    void tempCompAnswersBeforeTheFreshAverage()
    {
        DriverFixture fx(2, {QStringLiteral("--temp"), QStringLiteral("15.0")});
        DriverState &s = fx.s;
        // Averaged over ten readings, the cycle's own once-a-second reads do
        // not move the average within the test.
        s.g_lTempAvgSize = 10;
        s.g_dTempAvgSize = 10;
        fx.openPort();
        // Brings the average to 15.0 before the simulated temperature changes to 17.0, so the old
        // and the fresh value can be told apart.
        QVERIFY(TemperatureStep(s)); // finds the sensor
        Focuser f(s);
        f.Connected(true);
        fx.s.g_oPollTimer->start();
        fx.sim.setTemperature(17.0);
        // Cleared just before the switch, so that the count of :RT below covers the call alone.
        fx.sim.clearReceived();

        f.TempComp(true);
        QCOMPARE(fx.receivedCommands().count(QByteArray(":RT")), 0);
        QCOMPARE(f.Temperature(), 15.0);
        QCOMPARE(f.TempComp(), true);
        // Ten ordinary reads at one a second would outlast this 5 second wait, so reaching 17.0
        // within it takes the fresh average requested by the switch.
        QTRY_COMPARE_WITH_TIMEOUT(f.Temperature(), 17.0, 5000);
        // The reference moves along with the fresh average. Had it stayed at 15.0, compensation
        // would start from a difference of two degrees that arose before it was switched on.
        QCOMPARE(s.g_dLastCompTemp, 17.0);
    }

    // A step time changed since the last send reaches the device when a
    // client reads MaxStep, once.
    void maxStepSendsAChangedStepTimeOnce()
    {
        DriverFixture fx;
        DriverState &s = fx.s;
        fx.openPort();
        s.g_lMaxStep = 8000;
        s.g_lStepTime = 40;
        // Differs from the 40 above, which is what marks the step time as changed. Once it is
        // sent, both are 40 and the second read finds nothing to do.
        s.g_lStepTimeSent = 50;
        fx.sim.clearReceived();
        Focuser f(s);

        QCOMPARE(f.MaxStep(), 8000);
        QCOMPARE(f.MaxStep(), 8000);
        // The whole buffer is compared, so a second send would show up as a repeated command. The
        // wait is needed because the bytes reach the simulator after the call; 40 is sent padded
        // to three digits.
        QTRY_COMPARE(fx.sim.received(), QByteArray(":CO040#"));
        QCOMPARE(s.g_lStepTimeSent, 40);
        // The changed step time is saved to the settings as well as sent to the device.
        QCOMPARE(fx.storedValue(QStringLiteral("StepTime")), QStringLiteral("40"));
    }

    void setupDialog()
    {
        DriverFixture fx;
        DriverState &s = fx.s;
        fx.openTraffic();
        test::logOnly(fx.s, {Category::Other});
        Focuser f(s);

        // The operator cancels the dialog the client opened.
        QTimer::singleShot(0, setupDialogOf(s), [&] {
            // The click has to be scheduled before SetupDialog() is called, as that call returns
            // only once the dialog is closed. The timer may fire before the dialog is on screen,
            // hence the wait for it to become visible.
            QTRY_VERIFY(setupDialogOf(s)->isVisible());
            setupDialogOf(s)->cmdCancel->click();
        });
        f.SetupDialog();
        QCOMPARE(fx.traffic(), QStringLiteral("SetupDialog (done)\r\n"));
        QCOMPARE(s.g_bPushSetup, true);

        // Without a display nobody could close it: the flow's error reaches
        // the client and the log line stays open.
        test::clearLog(fx.s);
        // Set only for the second half; the first call needed the dialog to open normally.
        s.noDisplay = true;
        try {
            f.SetupDialog();
            QFAIL("SetupDialog without a display returned");
        } catch (const DriverError &e) {
            QCOMPARE(e.number(), int(errors::NoDisplay));
        }
        QCOMPARE(fx.traffic(), QStringLiteral("SetupDialog"));
    }
};

// The class is defined in this source file, so its moc output has to be included below, or the
// meta-object Q_OBJECT declares would have no definition.
QTEST_MAIN(tst_Focuser)
#include "tst_Focuser.moc"
