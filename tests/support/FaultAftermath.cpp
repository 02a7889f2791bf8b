#include "support/FaultAftermath.h"

#include "ascom/Focuser.h"
#include "device/SerialPort.h"
#include "ui/frmHandBoxT.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace kelto::test {

Fault silent() { return [](DriverFixture &f) { f.sim.setSilent(true); }; }
Fault garbage() { return [](DriverFixture &f) { f.sim.setGarbage(true); }; }
Fault shortReplies() { return [](DriverFixture &f) { f.sim.setShort(true); }; }
Fault unplugged() { return [](DriverFixture &f) { f.sim.closePort(); }; }

Fault answer(const QString &command, const QString &reply)
{
    return [=](DriverFixture &f) { f.sim.command(QStringLiteral("answer ") + command + ' ' + reply); };
}

void faultAfter(DriverFixture &f, int delayMs, const Fault &fault)
{
    QTimer::singleShot(delayMs, [&f, fault] { fault(f); });
}

void clearFaults(DriverFixture &f)
{
    f.sim.setSilent(false);
    f.sim.setGarbage(false);
    f.sim.setShort(false);
    f.sim.command(QStringLiteral("answer RP off"));
    if (f.sim.state().value(QStringLiteral("open")) == QLatin1String("0"))
        f.portMap.setDevicePath(2, f.sim.reopenPort());
}

void checkStillServing(DriverFixture &f, Focuser &client, qint32 position)
{
    QVERIFY(client.Connected());
    QCOMPARE(client.Position(), position);
    QVERIFY(!client.IsMoving());
    frmHandBoxT &hb = *f.s.g_oHandBox;
    QVERIFY(hb.isVisible() && hb.isEnabled());
    // The Halt button is the one control that works without a device.
    f.s.g_bClientMoving = false;
    hb.Halt->click();
    QVERIFY(f.s.g_bClientMoving);
    f.s.g_bClientMoving = false;
}

void reconnectFromHandBox(DriverFixture &f)
{
    clearFaults(f);
    f.sim.setSensor(false); // one temperature read instead of two
    f.messages.clear();
    frmHandBoxT &hb = *f.s.g_oHandBox;
    QVERIFY(hb.ManualConnect->isEnabled());
    hb.ManualConnect->click();
    QCOMPARE(f.messages.texts, QStringList());
    QVERIFY(f.serial.IsConnected());
    QVERIFY(hb.ManualConnect->isChecked());
    QVERIFY(!hb.ManualConnect->isEnabled());
    const int count = f.s.g_iPollCount;
    QTRY_VERIFY_WITH_TIMEOUT(f.s.g_iPollCount != count, 2000);
    QCOMPARE(f.storedValue(QStringLiteral("Position")), QString::number(f.sim.position()));
}

} // namespace kelto::test
