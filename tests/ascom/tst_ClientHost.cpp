// SPDX-License-Identifier: GPL-3.0-or-later
#include "ascom/AscomSupport.h"
#include "ascom/ClientHost.h"
#include "ascom/Focuser.h"
#include "support/DriverFixture.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"
#include "ui/frmShowT.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

using namespace kelto;
using test::DriverFixture;
using traffic::Category;

class tst_ClientHost : public QObject {
    Q_OBJECT

private slots:
    void counting_data()
    {
        // clang-format off
        QTest::addColumn<bool>("standalone");
        QTest::addColumn<int>("counted");
        QTest::newRow("started by a client") << false << 3;
        QTest::newRow("started by the operator") << true << 0;
        // clang-format on
    }

    void counting()
    {
        QFETCH(bool, standalone);
        QFETCH(int, counted);

        DriverFixture fx;
        fx.s.g_bStandalone = standalone;
        ClientHost host(fx.s);
        Focuser *a = host.create();
        Focuser *b = host.create();
        host.create();
        QVERIFY(a != b);
        QCOMPARE(host.liveObjects(), std::size_t(3));
        QCOMPARE(int(fx.s.g_iObjCount), counted);
    }

    // Any client but the last one just leaves; the link stays for the others.
    void releaseWhileOthersRemain()
    {
        DriverFixture fx;
        fx.s.g_bStandalone = false;
        ClientHost host(fx.s);
        QSignalSpy end(&host, &ClientHost::processEndRequested);
        fx.openPort();
        Focuser *first = host.create();
        first->Connected(true);
        host.create()->Connected(true);
        fx.openTraffic();
        test::logOnly(fx.s, {Category::Other});

        host.release(first);
        QCOMPARE(int(fx.s.g_iObjCount), 1);
        QCOMPARE(host.liveObjects(), std::size_t(1));
        QCOMPARE(fx.s.g_bLinked, true);
        QCOMPARE(fx.traffic(), QStringLiteral("Link: True\r\n"));
        QVERIFY(handBoxOf(fx.s)->isVisible());
        QCOMPARE(end.count(), 0);
    }

    // The last client of a client-started process takes the driver down the
    // way closing the hand box does: settings saved (the position the
    // device reports among them), windows gone.
    void lastReleaseEndsTheProcess()
    {
        DriverFixture fx;
        fx.s.g_bStandalone = false;
        ClientHost host(fx.s);
        QSignalSpy end(&host, &ClientHost::processEndRequested);
        fx.openPort();
        Focuser *only = host.create();
        only->Connected(true);
        fx.sim.setPosition(4321);
        fx.openTraffic();
        test::logOnly(fx.s, {Category::Other});

        host.release(only);
        // The release returns first, so that the client gets its answer.
        QCOMPARE(end.count(), 0);
        QTRY_COMPARE(end.count(), 1);
        QCOMPARE(host.liveObjects(), std::size_t(0));
        QVERIFY(!handBoxOf(fx.s)->isVisible());
        QVERIFY(!trafficWindowOf(fx.s));
        QCOMPARE(fx.s.g_bLinked, false);
        QCOMPARE(fx.storedValue(QStringLiteral("Position")), QStringLiteral("4321"));
    }

    // The last client goes while its move runs: the move is stopped before
    // the hand box unloads and closes the port, and the position saved is
    // where the focuser stopped.
    void lastReleaseDuringAMove()
    {
        DriverFixture fx(2, {QStringLiteral("--speed"), QStringLiteral("2")});
        fx.openPort();
        fx.s.g_bStandalone = false;
        ClientHost host(fx.s);
        QSignalSpy end(&host, &ClientHost::processEndRequested);
        Focuser *only = host.create();
        only->Connected(true);
        const qint32 start = fx.sim.position();
        // The client goes once the focuser is under way, from a pause of
        // the running move, as a network request is served.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &host, [&] {
            if (fx.sim.position() == start)
                return;
            watch.stop();
            host.release(only);
        });
        watch.start(20);
        only->Move(900);
        fx.s.g_oPollTimer->start();

        QTRY_COMPARE_WITH_TIMEOUT(end.count(), 1, 20000);
        QVERIFY(!fx.sim.moving());
        const qint32 stopped = fx.sim.position();
        QVERIFY2(stopped < start + 900, qPrintable(QString::number(stopped)));
        QCOMPARE(fx.storedValue(QStringLiteral("Position")), QString::number(stopped));
        QVERIFY(!fx.serial.IsConnected());
    }

    // In the operator's process a client leaving disconnects it and hands
    // the hand controls back while the port is open.
    void standaloneRelease_data()
    {
        // clang-format off
        QTest::addColumn<bool>("portOpen");
        QTest::addColumn<bool>("canTemp");
        QTest::newRow("port closed") << false << true;
        QTest::newRow("port open, no probe") << true << false;
        QTest::newRow("port open, probe") << true << true;
        // clang-format on
    }

    void standaloneRelease()
    {
        QFETCH(bool, portOpen);
        QFETCH(bool, canTemp);

        DriverFixture fx;
        if (portOpen)
            fx.openPort();
        frmHandBoxT &hb = *handBoxOf(fx.s);
        const QList<QWidget *> hand{hb.cmdIn, hb.cmdOut, hb.ContIN, hb.ContOut, hb.ManStepSize, hb.sldFocusRate};
        for (QWidget *w : hand + QList<QWidget *>{hb.AllowTempCompCB, hb.CompManual})
            w->setEnabled(false);
        fx.s.g_bCanTemp = canTemp;
        ClientHost host(fx.s);
        QSignalSpy end(&host, &ClientHost::processEndRequested);
        Focuser *f = host.create();
        if (portOpen)
            f->Connected(true);
        fx.openTraffic();
        test::logOnly(fx.s, {Category::Other});

        host.release(f);
        QCOMPARE(fx.s.g_bLinked, false);
        QCOMPARE(fx.traffic(), QStringLiteral("Link: False (done)\r\n"));
        for (QWidget *w : hand)
            QVERIFY2(w->isEnabled() == portOpen, qPrintable(w->objectName()));
        QCOMPARE(hb.AllowTempCompCB->isEnabled(), portOpen && canTemp);
        QVERIFY(!hb.CompManual->isEnabled()); // the panel is not the release's business
        QVERIFY(hb.isVisible());
        QCOMPARE(end.count(), 0);
    }

    // Objects still held when the host goes (the process is ending anyway)
    // are dropped without a release notice.
    void shutdownDropsLiveObjects()
    {
        DriverFixture fx;
        fx.s.g_bStandalone = false;
        auto host = std::make_unique<ClientHost>(fx.s);
        QSignalSpy end(host.get(), &ClientHost::processEndRequested);
        fx.openPort();
        host->create()->Connected(true);
        host->create()->Connected(true);
        host.reset();
        QCOMPARE(end.count(), 0);
        QCOMPARE(int(fx.s.g_iObjCount), 2);
        QCOMPARE(fx.s.g_bLinked, true);
        QVERIFY(handBoxOf(fx.s)->isVisible());
    }
};

QTEST_MAIN(tst_ClientHost)
#include "tst_ClientHost.moc"
