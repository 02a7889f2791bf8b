// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/StoredPositions.h"
#include "support/DriverFixture.h"
#include "ui/frmHandBoxT.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace kelto;
using test::DriverFixture;

// The second model's five stored positions, driven from the hand box's
// Save and Goto buttons.
class tst_StoredPositions : public QObject {
    Q_OBJECT

    static void connected(DriverFixture &f)
    {
        f.openPort();
        // A click on a disabled QPushButton emits nothing, so both rows of buttons are enabled by
        // hand before any test clicks them.
        for (int slot = 0; slot < 5; ++slot) {
            handBoxOf(f.s)->SavePosition[slot]->setEnabled(true);
            handBoxOf(f.s)->GotoPosition[slot]->setEnabled(true);
        }
    }

private slots:
    void saveStoresAndShowsTheDevicesAnswer()
    {
        DriverFixture f(2, {"--position", "12345"});
        connected(f);
        QTest::mouseClick(handBoxOf(f.s)->SavePosition[2], Qt::LeftButton);
        // The comparison is exact and ordered: store into slot 2 first, then read the same slot
        // back, with no other command around them.
        QCOMPARE(f.receivedCommands(), (QByteArrayList{":CQ2", ":RQ2"}));
        // The field shows a sign and six digits, so 12345 reads +012345.
        QCOMPARE(handBoxOf(f.s)->StoredPosition[2]->text(), QString("+012345"));
        QCOMPARE(f.sim.state().value("slots").split(',').value(2), QString("12345"));
    }

    void gotoDrivesTheDeviceThere()
    {
        DriverFixture f(2, {"--position", "100"});
        // Slot 1 differs from the starting position, 100, so ending at 160 proves that the motor
        // ran.
        f.sim.command("slot 1 160");
        connected(f);
        QTest::mouseClick(handBoxOf(f.s)->GotoPosition[1], Qt::LeftButton);
        // The slot's position first: a halt stops the go-to towards it.
        QCOMPARE(f.receivedCommands(), (QByteArrayList{":RQ1", ":G1"}));
        // The motor runs from the command on: no setup meanwhile.
        QVERIFY(!handBoxOf(f.s)->cmdSetup->isEnabled());
        // The setup check above needs the motor still running, while the position is final only
        // once the simulator is idle.
        f.sim.waitIdle();
        QCOMPARE(f.sim.position(), 160);
    }

    void nothingWhileThePortIsClosed()
    {
        DriverFixture f;
        handBoxOf(f.s)->StoredPosition[0]->setText("+000042");
        // Called directly, so the result does not depend on whether the buttons are enabled.
        saveStoredPosition(f.s, 0);
        gotoStoredPosition(f.s, 0);
        QVERIFY(f.sim.received().isEmpty());
        QCOMPARE(handBoxOf(f.s)->StoredPosition[0]->text(), QString("+000042"));
        QVERIFY(f.messages.texts.isEmpty());
    }

    void silentDeviceLeavesTheRowAsItWas()
    {
        DriverFixture f;
        connected(f);
        handBoxOf(f.s)->StoredPosition[3]->setText("+000777");
        // Only the read-back of slot 3 goes unanswered; the row must keep its marker text, with no
        // message and the link still up.
        f.sim.command("answer RQ3 silent");
        saveStoredPosition(f.s, 3);
        QCOMPARE(handBoxOf(f.s)->StoredPosition[3]->text(), QString("+000777"));
        QVERIFY(f.messages.texts.isEmpty());
        QVERIFY(f.serial.IsConnected());
    }
};

QTEST_MAIN(tst_StoredPositions)
#include "tst_StoredPositions.moc"
