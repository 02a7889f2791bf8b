// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FaultAftermath.h"

#include "ascom/ClientHost.h"
#include "ascom/Focuser.h"
#include "core/DriverError.h"
#include "core/SerialPort.h"
#include "ui/frmHandBoxT.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace kelto::test {

// Breaks the link to the simulated controller, checks what the driver is left with and brings the
// link back. The makers return functions that a test runs at once or through faultAfter(). The
// usual order is connectedClient(), a fault, checkLinkLost(), then reconnect(), which clears the
// faults itself. A failed QTest check leaves only the function it stands in, so the caller goes on
// unless it looks for the failure.
Fault silent()
{
    return [](DriverFixture &f) { f.sim.setSilent(true); };
}
Fault garbage()
{
    return [](DriverFixture &f) { f.sim.setGarbage(true); };
}
Fault shortReplies()
{
    return [](DriverFixture &f) { f.sim.setShort(true); };
}
Fault unplugged()
{
    return [](DriverFixture &f) { f.sim.closePort(); };
}

Fault answer(const QString &command, const QString &reply)
{
    // Copies both strings, since the fault may run long after the caller's arguments are gone.
    // answer("RP", "silent") sends "answer RP silent".
    return [=](DriverFixture &f) { f.sim.command(QStringLiteral("answer ") + command + ' ' + reply); };
}

void faultAfter(DriverFixture &f, int delayMs, const Fault &fault)
{
    // The fault is copied but the fixture is not: it must outlive the delay. The timer fires only
    // while events are being processed.
    QTimer::singleShot(delayMs, [&f, fault] { fault(f); });
}

void clearFaults(DriverFixture &f)
{
    f.sim.setSilent(false);
    f.sim.setGarbage(false);
    f.sim.setShort(false);
    f.sim.setHandshake('S');
    // Replies are restored by name, so a test that replaces another command's reply needs that
    // command in this list.
    for (const char *command : {"RP", "RT", "RI", "RG", "S"})
        f.sim.command(QStringLiteral("answer %1 off").arg(QLatin1String(command)));
    if (f.sim.state().value(QStringLiteral("open")) == QLatin1String("0"))
        f.sim.reopenPort();
    // A reopened port is a new terminal whose path may differ, so COM 2 is pointed at it again.
    f.portMap.setDevicePath(2, f.sim.devicePath());
}

Focuser &connectedClient(DriverFixture &f, ClientHost &host)
{
    f.s.g_bAbsolute = true;
    f.openPort();
    Focuser &client = *host.create();
    client.Connected(true);
    f.ticks(100);
    // QCOMPARE returns without a value on failure, which a function returning a reference cannot
    // do; the lambda gives it a void function. The client is therefore returned even when the
    // check fails.
    [&] { QCOMPARE(f.storedValue(QStringLiteral("Position")), QString::number(f.sim.position())); }();
    return client;
}

namespace {

// True only for a DriverError with the not-connected number. A call that succeeds or fails with
// another number gives false, and other exception types pass through.
bool refusedAsNotConnected(const std::function<void()> &call)
{
    try {
        call();
    } catch (const DriverError &e) {
        return e.number() == errors::NotConnected;
    }
    return false;
}

} // namespace

void checkLinkLost(DriverFixture &f, Focuser &client, const QStringList &messages)
{
    // The whole list is compared, so an extra, missing or reordered message fails.
    QCOMPARE(f.messages.texts, messages);
    QVERIFY(!f.serial.IsConnected());
    QVERIFY(!f.s.g_oPollTimer->isActive());
    QVERIFY(!f.s.g_bPendingMove);
    QVERIFY(!f.s.motionUnderWay);
    QCOMPARE(f.s.g_lMoveDelayCount, 0);
    frmHandBoxT &hb = *handBoxOf(f.s);
    QVERIFY(!hb.ManualConnect->isChecked());
    QVERIFY(hb.ManualConnect->isEnabled());
    QVERIFY(hb.isVisible() && hb.isEnabled());
    QVERIFY(!client.Connected());
    QVERIFY(refusedAsNotConnected([&] { client.IsMoving(); }));
    QVERIFY(refusedAsNotConnected([&] { client.Move(100); }));
}

void reconnect(DriverFixture &f, Focuser &client, Reconnect how)
{
    clearFaults(f);
    f.sim.setSensor(false); // one temperature read in the connect instead of two
    // Drops the messages of the loss, so the empty list expected below speaks for the reconnect
    // alone.
    f.messages.clear();
    frmHandBoxT &hb = *handBoxOf(f.s);
    if (how == Reconnect::Click) {
        QVERIFY(hb.ManualConnect->isEnabled());
        hb.ManualConnect->click();
        // The click restores the link but not the client, which has to connect again itself.
        QVERIFY(!client.Connected());
        client.Connected(true);
    } else {
        client.Connected(true);
    }
    QCOMPARE(f.messages.texts, QStringList());
    QVERIFY(f.serial.IsConnected());
    QVERIFY(client.Connected());
    QVERIFY(hb.ManualConnect->isChecked());
    QVERIFY(!hb.ManualConnect->isEnabled());
    // Any change of the counter proves a tick, whatever its value now. The wait processes events,
    // so here the real timer must do the ticking, not ticks().
    const int count = f.s.g_iPollCount;
    QTRY_VERIFY_WITH_TIMEOUT(f.s.g_iPollCount != count, 2000);
    QCOMPARE(client.Position(), f.sim.position());
    QCOMPARE(f.storedValue(QStringLiteral("Position")), QString::number(f.sim.position()));
}

} // namespace kelto::test
