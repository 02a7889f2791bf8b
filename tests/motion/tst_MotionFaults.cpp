// A controller that fails while the running poll cycle works with it: in
// the middle of a client's move, of a hand-box move, and at the cycle's own
// temperature and position reads.  Each fault is switched on through the
// simulator's control channel while the driver sits in its pauses.  After
// it the operator has been told, the port is closed, the client and the
// hand box still answer, no bad position was stored, and a new connect
// starts the cycle again.

#include "ascom/ClientHost.h"
#include "ascom/Focuser.h"
#include "device/SerialPort.h"
#include "support/DriverFixture.h"
#include "support/FaultAftermath.h"
#include "ui/frmHandBoxT.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace kelto;
using namespace kelto::test;

namespace {

const QString CouldNotOpen = QStringLiteral("Could not open ZEPRA KELTO serial on Comm Port = 2");
const QString NoResponse =
    QStringLiteral("ZEPRA KELTO did not respond to RP/S command on Comm Port, we must exit and disconnect 2");

// A driver connected for a client, with one good position read stored.
void connectForClient(DriverFixture &f)
{
    f.s.g_bAbsolute = true;
    f.s.g_bLinked = true;
    f.openPort();
    f.ticks(100);
    QCOMPARE(f.storedValue(QStringLiteral("Position")), QString::number(f.sim.position()));
}

} // namespace

class tst_MotionFaults : public QObject {
    Q_OBJECT

private slots:
    // A 3000-step client move runs about 1.5 s on the simulator; the fault
    // starts 300 ms in, while the driver waits for the first chunk to end.
    void faultDuringClientMove_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::newRow("silent") << silent();
        QTest::newRow("garbage") << garbage();
        QTest::newRow("short") << shortReplies();
        QTest::newRow("port gone") << unplugged();
    }
    void faultDuringClientMove()
    {
        QFETCH(Fault, fault);
        DriverFixture f(2, {QStringLiteral("--no-sensor"), QStringLiteral("--position"), QStringLiteral("1000")});
        connectForClient(f);
        const QString stored = f.storedValue(QStringLiteral("Position"));
        ClientHost host(f.s);
        Focuser &client = *host.create();
        f.s.g_oPollTimer->start();

        client.Move(4000);
        QTimer::singleShot(300, [&] { fault(f); });
        QTRY_VERIFY_WITH_TIMEOUT(!f.serial.IsConnected(), 5000);

        QCOMPARE(f.messages.texts, QStringList{NoResponse});
        QVERIFY(!f.s.g_oPollTimer->isActive());
        QVERIFY(!f.s.g_oHandBox->ManualConnect->isChecked());
        QCOMPARE(f.storedValue(QStringLiteral("Position")), stored);
        // What the driver holds is a position the device really reported.
        QVERIFY2(f.s.g_lPosition >= 1000 && f.s.g_lPosition <= 4000, qPrintable(QString::number(f.s.g_lPosition)));
        checkStillServing(f, client, f.s.g_lPosition);
        if (QTest::currentTestFailed())
            return;
        reconnectFromHandBox(f);
        // The abandoned move is not taken up again.
        f.sim.clearReceived();
        f.ticks(5);
        QCOMPARE(f.receivedMoves(), QByteArrayList());
    }

    // Holding the continuous Out button: every tick sends the next 200
    // steps once the device is idle; the fault meets the wait.
    void faultDuringHandBoxMove_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::newRow("silent") << silent();
        QTest::newRow("port gone") << unplugged();
    }
    void faultDuringHandBoxMove()
    {
        QFETCH(Fault, fault);
        DriverFixture f(2, {QStringLiteral("--no-sensor"), QStringLiteral("--position"), QStringLiteral("1000")});
        connectForClient(f);
        const QString stored = f.storedValue(QStringLiteral("Position"));
        frmHandBoxT &hb = *f.s.g_oHandBox;
        hb.aManStepSize(200);
        f.s.g_oPollTimer->start();

        QTest::mousePress(hb.ContOut, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(f.sim.position() > 1200, 3000);
        fault(f);
        QTRY_VERIFY_WITH_TIMEOUT(!f.serial.IsConnected(), 5000);
        QTest::mouseRelease(hb.ContOut, Qt::LeftButton);

        QCOMPARE(f.messages.texts, QStringList{CouldNotOpen});
        QVERIFY(!hb.ManualConnect->isChecked());
        QVERIFY(!f.s.g_oPollTimer->isActive());
        QCOMPARE(f.storedValue(QStringLiteral("Position")), stored);
        ClientHost host(f.s);
        checkStillServing(f, *host.create(), f.s.g_lPosition);
        if (QTest::currentTestFailed())
            return;
        reconnectFromHandBox(f);
        f.sim.clearReceived();
        f.ticks(5);
        QCOMPARE(f.receivedMoves(), QByteArrayList());
    }

    // The fault meets the cycle's second round of reads (tick 200): the
    // temperature step with a sensor known or looking for one, or the
    // position read.
    void faultAtPollRead_data()
    {
        QTest::addColumn<bool>("sensor");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("connectBoxFreed");

        const QString temp0 = QStringLiteral("Could not read Temp0 ZEPRA KELTO serial on Comm Port = 2");
        const QString temp1 = QStringLiteral("Could not read Temp1 ZEPRA KELTO serial on Comm Port = 2");
        QTest::newRow("temperature, silent") << true << silent() << temp0 << false;
        QTest::newRow("temperature, port gone") << true << unplugged() << temp0 << false;
        QTest::newRow("looking for a sensor, silent") << false << silent() << temp1 << true;
        QTest::newRow("position, letters") << false << answer(QStringLiteral("RP"), QStringLiteral("abcdefg"))
                                          << CouldNotOpen << true;
    }
    void faultAtPollRead()
    {
        QFETCH(bool, sensor);
        QFETCH(Fault, fault);
        QFETCH(QString, message);
        QFETCH(bool, connectBoxFreed);

        DriverFixture f(2, sensor ? QStringList{} : QStringList{QStringLiteral("--no-sensor")});
        f.s.g_bCanTemp = f.s.g_bTempProbe = sensor;
        connectForClient(f);
        const QString stored = f.storedValue(QStringLiteral("Position"));
        f.sim.setPosition(f.sim.position() + 50); // a change the failed read must not store
        f.ticks(99);
        fault(f);
        f.ticks();

        QCOMPARE(f.messages.texts, QStringList{message});
        QVERIFY(!f.serial.IsConnected());
        QVERIFY(!f.s.g_oPollTimer->isActive());
        QCOMPARE(!f.s.g_oHandBox->ManualConnect->isChecked(), connectBoxFreed);
        QCOMPARE(f.storedValue(QStringLiteral("Position")), stored);
        ClientHost host(f.s);
        checkStillServing(f, *host.create(), f.s.g_lPosition);
        f.s.g_oHandBox->ManualConnect->setChecked(false);
        f.s.g_oHandBox->ManualConnect->setEnabled(true);
        if (QTest::currentTestFailed())
            return;
        f.sim.setSensor(false); // one temperature read in the connect instead of two
        reconnectFromHandBox(f);
    }
};

QTEST_MAIN(tst_MotionFaults)
#include "tst_MotionFaults.moc"
