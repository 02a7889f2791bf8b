// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DriverState.h"
#include "platform/PortMap.h"
#include "platform/ProfileStore.h"
#include "platform/SerialDeviceList.h"
#include "support/DeviceFolder.h"
#include "support/RecordingMessages.h"
#include "support/WindowSet.h"
#include "ui/WindowsDisplay.h"
#include "ui/frmSetup.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace kelto;
using kelto::test::DeviceFolder;

namespace {

// The setup dialog on a fresh settings store whose "COM PortF" is `comPort`,
// looking for serial devices in a folder of the test's own.
struct Fixture {
    QTemporaryDir dir;
    ProfileStore store{dir.path()};
    test::RecordingMessages messages;
    DeviceFolder dev;
    DriverState s;
    QPointer<frmSetup> dialog;

    explicit Fixture(const QString &comPort)
    {
        store.load();
        store.Write(DriverId, QStringLiteral("COM PortF"), comPort);
        s.g_oProfile = &store;
        s.messages = &messages;
        dialog = new frmSetup(s);
        dialog->setSerialDevices(SerialDeviceList(dev.root(), dev.ttyClass()));
        test::attachSetupDialog(s, *dialog);
        dialog->Load();
    }
    ~Fixture() { delete dialog; }

    void open()
    {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
    }

    QStringList offered() const
    {
        QStringList items;
        for (int i = 0; i < dialog->PortPathList->count(); ++i)
            items << dialog->PortPathList->itemText(i);
        return items;
    }
};

// The operator steps into the device list from the path field with the
// arrow key: each press shows the next device in the field.
void stepDown(QLineEdit *field, int times)
{
    field->setFocus();
    for (int i = 0; i < times; ++i)
        QTest::keyClick(field, Qt::Key_Down);
}

} // namespace

class tst_SetupPortChoice : public QObject {
    Q_OBJECT
private slots:
    // The list is made when the dialog opens, so an adapter plugged in
    // while it was closed is there the next time; the field keeps showing
    // the port's own path until the operator picks one.
    void offersTheDevicesPresentEachTimeItOpens()
    {
        Fixture f(QStringLiteral("2"));
        frmSetup &d = *f.dialog;
        const QString usb = f.dev.add("ttyUSB0");
        f.open();
        QCOMPARE(f.offered(), QStringList{usb});
        QCOMPARE(d.PortPathTF->text(), QStringLiteral("/dev/ttyUSB1"));

        d.cmdCancel->click();
        const QString byId = f.dev.add("serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0");
        // The computer's own RS-232 port with a UART behind it, not the one
        // without.
        const QString rs232 = f.dev.addSerialPort("ttyS0", 4);
        f.dev.addSerialPort("ttyS1", 0);
        f.open();
        QCOMPARE(f.offered(), (QStringList{byId, usb, rs232}));
        QCOMPARE(d.PortPathTF->text(), QStringLiteral("/dev/ttyUSB1"));

        stepDown(d.PortPathTF, 2);
        QCOMPARE(d.PortPathTF->text(), usb);
        QTest::keyClick(d.PortPathTF, Qt::Key_Up);
        QCOMPARE(d.PortPathTF->text(), byId);
        d.cmdOK->click();
        ProfileStore reread(f.dir.path());
        reread.load();
        QCOMPARE(PortMap(reread).devicePath(2), byId);
        QVERIFY(f.messages.texts.isEmpty());

        // Reopened, the field shows the choice, and nothing more is hinted.
        f.open();
        QCOMPARE(d.PortPathTF->text(), byId);
        QVERIFY(d.PortHintL->isHidden());
    }

    void hintsAtTheDevicesPresent_data()
    {
        // clang-format off
        QTest::addColumn<QString>("comPort");
        QTest::addColumn<QString>("mappedTo");
        QTest::addColumn<bool>("withAdapter");
        QTest::addColumn<QString>("hint"); // %1: the adapter's path

        // COM 36's default, /dev/ttyUSB35, is on no test machine.
        QTest::newRow("default missing")
            << "36" << "" << true << "/dev/ttyUSB35 does not exist. Serial devices present: %1.";
        QTest::newRow("nothing plugged in")
            << "36" << "" << false << "/dev/ttyUSB35 does not exist. No serial device is present.";
        QTest::newRow("port pointed elsewhere") << "36" << "/dev/ttyACM3" << true << "";
        QTest::newRow("default present") << "1" << "" << true << "";
        QTest::newRow("no port selected") << "0" << "" << true << "";
        // clang-format on
    }
    void hintsAtTheDevicesPresent()
    {
        QFETCH(QString, comPort);
        QFETCH(QString, mappedTo);
        QFETCH(bool, withAdapter);
        QFETCH(QString, hint);
        Fixture f(comPort);
        // Named as the default of COM 1 is, below the test's folder.
        const QString adapter = withAdapter ? f.dev.add("ttyUSB0") : QString();
        if (!mappedTo.isEmpty())
            PortMap(f.store).setDevicePath(comPort.toInt(), mappedTo);
        f.open();
        QCOMPARE(f.dialog->PortHintL->isVisible(), !hint.isEmpty());
        QCOMPARE(f.dialog->PortHintL->text(), hint.contains(QLatin1String("%1")) ? hint.arg(adapter) : hint);
    }

    // Choosing a port with a device of its own takes the hint away.
    void hintFollowsThePortChoice()
    {
        Fixture f(QStringLiteral("36"));
        f.dev.add("ttyUSB0");
        f.open();
        QVERIFY(f.dialog->PortHintL->isVisible());
        QComboBox *ports = f.dialog->gPort;
        ports->setFocus();
        QTest::keyClick(ports, Qt::Key_Home);
        QCOMPARE(ports->currentIndex(), 0);
        QVERIFY(!f.dialog->PortHintL->isVisible());
    }
};

QTEST_MAIN(tst_SetupPortChoice)
#include "tst_SetupPortChoice.moc"
