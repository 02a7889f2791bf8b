// SPDX-License-Identifier: GPL-3.0-or-later
// A controller that fails while the running poll cycle works with it: in
// the middle of a client's move, of a hand-box move, and at the cycle's own
// temperature and position reads.  Each fault is switched on through the
// simulator's control channel while the driver sits in its pauses.  After
// it the operator has been told once, the port is closed, the client is
// disconnected, no bad position was stored, and a new connect (by a click
// or by the client) starts the cycle again at the device's true position.

#include "ascom/ClientHost.h"
#include "ascom/Focuser.h"
#include "core/SerialPort.h"
#include "support/DriverFixture.h"
#include "support/FaultAftermath.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace kelto;
using namespace kelto::test;

namespace {

const QString CouldNotOpen = QStringLiteral("Could not open ZEPRA KELTO serial on Comm Port = 2");
const QString NoResponse =
    QStringLiteral("ZEPRA KELTO did not respond to RP/S command on Comm Port, we must exit and disconnect 2");
// A position reply in the wrong form names the reply instead.
QString badPosition(const QString &detail)
{
    return QStringLiteral("Bad position reply from ZEPRA KELTO on Comm Port = 2\n") + detail;
}

// The link is gone and nothing of the move is taken up again afterwards.
void checkAbandoned(DriverFixture &f, Focuser &client, Reconnect how)
{
    reconnect(f, client, how);
    f.sim.clearReceived();
    f.ticks(5);
    QCOMPARE(f.receivedMoves(), QByteArrayList());
    QVERIFY(!client.IsMoving());
}

} // namespace

class tst_MotionFaults : public QObject {
    Q_OBJECT

private slots:
    // A 3000-step client move runs about 1.5 s on the simulator; the fault
    // starts 300 ms in, while the driver waits for the first chunk to end.
    void faultDuringClientMove_data()
    {
        // clang-format off
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QStringList>("messages"); // the one the operator is told is one of these
        QTest::addColumn<Reconnect>("reconnect");
        QTest::newRow("silent") << silent() << QStringList{NoResponse} << Reconnect::Client;
        // The status or the position query meets the garbage first.
        QTest::newRow("garbage") << garbage()
                                 << QStringList{NoResponse,
                                                badPosition(QStringLiteral("The reply \"xxxxxxx\" to :RP is not a position"))}
                                 << Reconnect::Click;
        QTest::newRow("short") << shortReplies() << QStringList{NoResponse} << Reconnect::Client;
        QTest::newRow("port gone") << unplugged() << QStringList{NoResponse} << Reconnect::Click;
        // A status the protocol does not have is no "stopped": taken as one,
        // the next chunk would replace the running one and the move end short.
        QTest::newRow("corrupted status") << answer(QStringLiteral("S"), QStringLiteral("2")) << QStringList{NoResponse}
                                          << Reconnect::Client;
        QTest::newRow("position in another form")
            << answer(QStringLiteral("RP"), QStringLiteral("+12.345"))
            << QStringList{badPosition(QStringLiteral("The reply \"+12.345\" to :RP is not a position"))}
            << Reconnect::Client;
        // clang-format on
    }
    void faultDuringClientMove()
    {
        QFETCH(Fault, fault);
        QFETCH(QStringList, messages);
        QFETCH(Reconnect, reconnect);
        DriverFixture f(2, {QStringLiteral("--no-sensor"), QStringLiteral("--position"), QStringLiteral("1000")});
        ClientHost host(f.s);
        Focuser &client = connectedClient(f, host);
        const QString stored = f.storedValue(QStringLiteral("Position"));
        setupDialogOf(f.s)->MaxStep(20000);
        f.s.g_oPollTimer->start();

        client.Move(4000);
        QTimer::singleShot(300, [&] { fault(f); });
        QTRY_VERIFY_WITH_TIMEOUT(!f.serial.IsConnected(), 5000);

        QCOMPARE(f.messages.texts.size(), 1);
        QVERIFY2(messages.contains(f.messages.last()), qPrintable(f.messages.last()));
        checkLinkLost(f, client, {f.messages.last()});
        QCOMPARE(f.storedValue(QStringLiteral("Position")), stored);
        // What the driver holds is a position the device really reported.
        QVERIFY2(f.s.g_lPosition >= 1000 && f.s.g_lPosition <= 4000, qPrintable(QString::number(f.s.g_lPosition)));
        if (QTest::currentTestFailed())
            return;
        checkAbandoned(f, client, reconnect);
    }

    // Holding the continuous Out button: every tick sends the next 200
    // steps once the device is idle; the fault meets the wait.
    void faultDuringHandBoxMove_data()
    {
        // clang-format off
        QTest::addColumn<Fault>("fault");
        QTest::newRow("silent") << silent();
        QTest::newRow("port gone") << unplugged();
        // clang-format on
    }
    void faultDuringHandBoxMove()
    {
        QFETCH(Fault, fault);
        DriverFixture f(2, {QStringLiteral("--no-sensor"), QStringLiteral("--position"), QStringLiteral("1000")});
        ClientHost host(f.s);
        Focuser &client = connectedClient(f, host);
        const QString stored = f.storedValue(QStringLiteral("Position"));
        frmHandBoxT &hb = *handBoxOf(f.s);
        hb.aManStepSize(200);
        f.s.g_oPollTimer->start();

        QTest::mousePress(hb.ContOut, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(f.sim.position() > 1200, 3000);
        fault(f);
        QTRY_VERIFY_WITH_TIMEOUT(!f.serial.IsConnected(), 5000);
        QTest::mouseRelease(hb.ContOut, Qt::LeftButton);

        checkLinkLost(f, client, {CouldNotOpen});
        QCOMPARE(f.storedValue(QStringLiteral("Position")), stored);
        if (QTest::currentTestFailed())
            return;
        checkAbandoned(f, client, Reconnect::Click);
    }

    // The fault meets the cycle's second round of reads (tick 200): the
    // temperature step with a sensor known or looking for one, or the
    // position read.
    void faultAtPollRead_data()
    {
        // clang-format off
        QTest::addColumn<bool>("sensor");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<Reconnect>("reconnect");

        const QString temp0 = QStringLiteral("Could not read Temp0 ZEPRA KELTO serial on Comm Port = 2");
        const QString temp1 = QStringLiteral("Could not read Temp1 ZEPRA KELTO serial on Comm Port = 2");
        QTest::newRow("temperature, silent") << true << silent() << temp0 << Reconnect::Click;
        QTest::newRow("temperature, port gone") << true << unplugged() << temp0 << Reconnect::Client;
        QTest::newRow("looking for a sensor, silent") << false << silent() << temp1 << Reconnect::Click;
        // Only the connect resets the counter for seven letters; here they are
        // a reply in the wrong form, named.
        QTest::newRow("position, letters")
            << false << answer(QStringLiteral("RP"), QStringLiteral("abcdefg"))
            << badPosition(QStringLiteral("The reply \"abcdefg\" to :RP is not a position")) << Reconnect::Client;
        // The byte too many must not end up as the start of a later reply.
        QTest::newRow("position, one byte too many")
            << false << answer(QStringLiteral("RP"), QStringLiteral("+0001234"))
            << badPosition(QStringLiteral("The reply \"+000123\" to :RP is followed by more bytes")) << Reconnect::Click;
        QTest::newRow("position, silent") << false << answer(QStringLiteral("RP"), QStringLiteral("silent"))
                                          << CouldNotOpen << Reconnect::Click;
        // clang-format on
    }
    void faultAtPollRead()
    {
        QFETCH(bool, sensor);
        QFETCH(Fault, fault);
        QFETCH(QString, message);
        QFETCH(Reconnect, reconnect);

        DriverFixture f(2, sensor ? QStringList{} : QStringList{QStringLiteral("--no-sensor")});
        f.s.g_bCanTemp = f.s.g_bTempProbe = sensor;
        ClientHost host(f.s);
        Focuser &client = connectedClient(f, host);
        const QString stored = f.storedValue(QStringLiteral("Position"));
        f.sim.setPosition(f.sim.position() + 50); // a change the failed read must not store
        f.ticks(99);
        fault(f);
        f.ticks();

        checkLinkLost(f, client, {message});
        QCOMPARE(f.storedValue(QStringLiteral("Position")), stored);
        if (QTest::currentTestFailed())
            return;
        test::reconnect(f, client, reconnect);
    }
};

QTEST_MAIN(tst_MotionFaults)
#include "tst_MotionFaults.moc"
