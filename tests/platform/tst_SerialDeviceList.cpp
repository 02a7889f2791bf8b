// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DriverError.h"
#include "platform/PortMap.h"
#include "platform/ProfileStore.h"
#include "platform/QtSerialPortService.h"
#include "platform/SerialDeviceList.h"
#include "support/DeviceFolder.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace kelto;
using kelto::test::DeviceFolder;

namespace {

// "ttyUSB0" is a device; "-name" is a link left behind by a pulled adapter;
// "ttyS0=4" a port of the computer's own with the UART type 4 (0: none).
void lay(DeviceFolder &dev, const QStringList &entries)
{
    for (const QString &entry : entries) {
        if (entry.startsWith(QLatin1Char('-')))
            dev.addDangling(entry.mid(1));
        else if (const qsizetype eq = entry.indexOf(QLatin1Char('=')); eq > 0)
            dev.addSerialPort(entry.left(eq), entry.mid(eq + 1).toInt());
        else
            dev.add(entry);
    }
}

// A device folder of the test's own beside a fresh port map.
struct Ports {
    DeviceFolder dev;
    QTemporaryDir dir;
    // Member order matters: the store needs the folder's path, and the map needs the store.
    ProfileStore store{dir.path()};
    PortMap map{store};

    Ports() { store.load(); }
};

// Turns names relative to the device folder into the full paths that SerialDeviceList returns,
// keeping their order, because the comparison is by order as well.
QStringList under(const DeviceFolder &dev, const QStringList &names)
{
    QStringList paths;
    for (const QString &name : names)
        paths << dev.root() + QLatin1Char('/') + name;
    return paths;
}

} // namespace

class tst_SerialDeviceList : public QObject {
    Q_OBJECT

private slots:
    void presentDevices_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("listed");

        QTest::newRow("none") << QStringList{} << QStringList{};
        QTest::newRow("stable names first, then by number")
            << QStringList{"ttyUSB10", "ttyACM0", "ttyUSB2", "ttyUSB0",
                           "serial/by-id/usb-Prolific_USB-Serial-if00-port0",
                           "serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0"}
            << QStringList{"serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0",
                           "serial/by-id/usb-Prolific_USB-Serial-if00-port0",
                           "ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0"};
        QTest::newRow("other terminals and pulled adapters left out")
            << QStringList{"ttyS0", "tty1", "ttyUSB", "ttyUSB1x", "ttyACM1",
                           "-serial/by-id/usb-gone-if00-port0", "-ttyUSB3"}
            << QStringList{"ttyACM1"};
        // The kernel makes ttyS0 to ttyS31 whether a UART is there or not.
        QTest::newRow("RS-232 ports with a UART, after the adapters")
            << QStringList{"ttyS10=4", "ttyS1=0", "ttyS0=4", "ttyACM0", "ttyS2x=4", "ttyUSB0"}
            << QStringList{"ttyUSB0", "ttyACM0", "ttyS0", "ttyS10"};
        // clang-format on
    }
    void presentDevices()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, listed);
        DeviceFolder dev;
        lay(dev, entries);
        QCOMPARE(SerialDeviceList(dev.root(), dev.ttyClass()).present(), under(dev, listed));
    }

    void presentDevicesHint_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("hint");

        QTest::newRow("none") << QStringList{} << "No serial device is present";
        QTest::newRow("one") << QStringList{"/dev/ttyACM0"} << "Serial devices present: /dev/ttyACM0";
        QTest::newRow("two") << QStringList{"/dev/serial/by-id/usb-FTDI-if00-port0", "/dev/ttyUSB0"}
                             << "Serial devices present: /dev/serial/by-id/usb-FTDI-if00-port0, /dev/ttyUSB0";
        // clang-format on
    }
    void presentDevicesHint()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, hint);
        // The namespace is spelled out because the test method of the same name hides the free
        // function.
        QCOMPARE(kelto::presentDevicesHint(present), hint);
    }

    // Only a port left on a default device that is missing gets the hint:
    // a port the operator pointed somewhere is his choice.
    void hintFor_data()
    {
        // clang-format off
        QTest::addColumn<int>("com");
        QTest::addColumn<bool>("mapped");
        QTest::addColumn<bool>("hinted");

        QTest::newRow("default missing") << 2 << false << true;
        QTest::newRow("default present") << 1 << false << false;
        QTest::newRow("mapped elsewhere") << 2 << true << false;
        QTest::newRow("no COM number") << 0 << false << false;
        // clang-format on
    }
    void hintFor()
    {
        QFETCH(int, com);
        QFETCH(bool, mapped);
        QFETCH(bool, hinted);
        Ports ports;
        const QString adapter = ports.dev.add("ttyUSB0");
        if (mapped)
            ports.map.setDevicePath(com, "/dev/ttyUSB7");
        QCOMPARE(SerialDeviceList(ports.dev.root(), ports.dev.ttyClass()).hintFor(ports.map, com),
                 hinted ? "Serial devices present: " + adapter : QString());
    }

    // Opening the missing default fails with the reason and the devices
    // present, so the operator can pick one.
    void openFailureNamesTheDevicesPresent()
    {
        Ports ports;
        const QString adapter = ports.dev.add("serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0");
        // COM 36's default, /dev/ttyUSB35, is on no test machine.
        QtSerialPortService port(ports.map, SerialDeviceList(ports.dev.root(), ports.dev.ttyClass()));
        port.SetPort(36);
        const QString expected = "/dev/ttyUSB35: no such device. Serial devices present: " + adapter;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(
                                               "no such device. Serial devices present: " + adapter)));
        QString description;
        try {
            port.SetConnected(true);
        } catch (const DriverError &e) {
            description = e.description();
        }
        QCOMPARE(description, expected);
        QVERIFY(!port.IsConnected());
    }
};

QTEST_GUILESS_MAIN(tst_SerialDeviceList)
#include "tst_SerialDeviceList.moc"
