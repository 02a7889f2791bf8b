// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DriverError.h"
#include "platform/PortMap.h"
#include "platform/ProfileStore.h"
#include "platform/QtSerialPortService.h"
#include "support/PtyPair.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace kelto;
using kelto::test::PtyPair;

using Mapping = std::optional<std::pair<int, QString>>;
// The alias is needed because the type contains a comma, which the preprocessor would take as the
// start of a second macro argument. An empty Mapping stands for rejected text.
Q_DECLARE_METATYPE(Mapping)

class tst_QtSerialPortService : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<ProfileStore> store;
    // Built on the store and declared after it, so it is destroyed first.
    std::unique_ptr<PortMap> map;

    // A service on COM `com`, mapped to `path` and opened.
    std::unique_ptr<QtSerialPortService> openOn(int com, const QString &path, int timeoutSeconds = 2)
    {
        // The number, speed and timeout are set before connecting. If the port cannot be opened,
        // the DriverError goes on to the calling test.
        map->setDevicePath(com, path);
        auto port = std::make_unique<QtSerialPortService>(*map);
        port->SetPort(qint16(com));
        port->SetSpeed(9600);
        port->SetReceiveTimeout(timeoutSeconds);
        port->SetConnected(true);
        return port;
    }

    // Turns a thrown DriverError into its number, with 0 for a call that succeeded. In that case
    // the description is left as it was.
    static qint32 errorOf(const std::function<void()> &call, QString *description = nullptr)
    {
        try {
            call();
        } catch (const DriverError &e) {
            if (description)
                *description = e.description();
            return e.number();
        }
        return 0;
    }

private slots:
    // Runs before each test function and each of its data rows. The folder is shared by all of
    // them, so the old profile is removed to keep port mappings from leaking into the next one.
    void init()
    {
        QVERIFY(dir.isValid());
        QFile::remove(dir.filePath("profile.json"));
        store = std::make_unique<ProfileStore>(dir.path());
        store->load();
        map = std::make_unique<PortMap>(*store);
    }

    void bytesBothWays()
    {
        PtyPair pty;
        auto port = openOn(3, pty.slavePath());
        QVERIFY(port->IsConnected());
        QCOMPARE(port->devicePath(), pty.slavePath());

        port->Send(QByteArray(":F111234#"));
        // The command is nine bytes long and must arrive unchanged, with no terminator added.
        QCOMPARE(pty.read(9), QByteArray(":F111234#"));

        // Replies carry no terminator: the count alone splits them, and
        // what follows a reply waits for the next read.
        pty.write("+001234S1");
        // Nine bytes arrive in one piece and are taken as 7, 1 and 1. Reading more than the count
        // asked for must not lose the remainder.
        QCOMPARE(port->ReceiveCount(7), QByteArray("+001234"));
        QCOMPARE(port->ReceiveCount(1), QByteArray("S"));
        QCOMPARE(port->ReceiveCount(1), QByteArray("1"));
    }

    void shortReplyIsDiscarded()
    {
        PtyPair pty;
        auto port = openOn(1, pty.slavePath(), 1);
        // Three of the seven bytes asked for, so the read has data but cannot complete.
        pty.write("+00");

        QElapsedTimer clock;
        clock.start();
        QString description;
        QCOMPARE(errorOf([&] { port->ReceiveCount(7); }, &description), errors::SerialTimeout);
        // The upper bound only tells a timeout from a wait for ever.
        QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(description.startsWith("Timed out waiting for received data"));

        // The link survives a timeout, and the fragment does not prefix the
        // next reply.
        QVERIFY(port->IsConnected());
        // If the fragment were kept, this read would return "+" instead of "S".
        pty.write("S");
        QCOMPARE(port->ReceiveCount(1), QByteArray("S"));
    }

    void clearBuffersDiscardsInput()
    {
        PtyPair pty;
        auto port = openOn(1, pty.slavePath());
        pty.write("old");
        // qWait runs the event loop, which lets the port fetch the bytes. The qSleep below does
        // not, so the second text stays with the system. ClearBuffers has to empty both places, or
        // the next read would return an "o".
        QTest::qWait(50); // taken into the port's own buffer
        pty.write("older");
        QTest::qSleep(20); // still in the system's queue
        port->ClearBuffers();
        pty.write("S");
        QCOMPARE(port->ReceiveCount(1), QByteArray("S"));
    }

    void openFailures_data()
    {
        // clang-format off
        QTest::addColumn<int>("com");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");

        QTest::newRow("no such device") << 4 << dir.filePath("ttyUSB-none") << "no such device";
        // These rows leave the path empty because the number itself is refused, so no mapping is
        // stored for them.
        QTest::newRow("COM 0") << 0 << QString() << "COM0 is not a serial port number";
        QTest::newRow("COM 37") << 37 << QString() << "COM37 is not a serial port number";
        // clang-format on
    }
    void openFailures()
    {
        QFETCH(int, com);
        QFETCH(QString, path);
        QFETCH(QString, reason);

        if (!path.isEmpty())
            map->setDevicePath(com, path);
        // The warning must name the path before the reason. An empty path adds nothing to the
        // pattern, so the rows with a bad number match on the reason alone.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(path) + ".*" + reason));
        QtSerialPortService port(*map);
        port.SetPort(qint16(com));
        QString description;
        QCOMPARE(errorOf([&] { port.SetConnected(true); }, &description), errors::SerialOpenFailed);
        QVERIFY2(description.contains(reason), qPrintable(description));
        QVERIFY(description.contains(path));
        QVERIFY(!port.IsConnected());
    }

    void busyDevice()
    {
        PtyPair pty;
        auto first = openOn(1, pty.slavePath());
        // Uses the same map and the same number, so it resolves to the device that the first
        // service holds open.
        QtSerialPortService second(*map);
        second.SetPort(1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("busy"));
        QString description;
        QCOMPARE(errorOf([&] { second.SetConnected(true); }, &description), errors::SerialOpenFailed);
        QVERIFY2(description.contains("busy"), qPrintable(description));
        // The refused attempt must not disturb the connection that already exists.
        QVERIFY(first->IsConnected());
    }

    // A client connecting after the operator asks for the port again.
    void openWhileOpen_data()
    {
        // clang-format off
        QTest::addColumn<QString>("again"); // "same", "symlink", "other"
        QTest::addColumn<bool>("accepted");

        QTest::newRow("same port") << "same" << true;
        QTest::newRow("same device through a link") << "symlink" << true;
        QTest::newRow("another device") << "other" << false;
        // clang-format on
    }
    void openWhileOpen()
    {
        QFETCH(QString, again);
        QFETCH(bool, accepted);

        PtyPair pty;
        PtyPair otherPty;
        auto port = openOn(1, pty.slavePath());
        const QString link = dir.filePath("focuser");
        // The folder outlives a data row, and creating the link would fail if the one from the
        // previous row were still there.
        QFile::remove(link);
        QVERIFY(QFile::link(pty.slavePath(), link));
        // COM 2 leads to the same device by another name, or to a different one. The row "same"
        // needs no second mapping.
        if (again == "symlink")
            map->setDevicePath(2, link);
        else if (again == "other")
            map->setDevicePath(2, otherPty.slavePath());
        pty.write("S"); // a reopen would be free to lose this

        port->SetPort(again == "same" ? 1 : 2);
        port->SetSpeed(9600);
        QCOMPARE(errorOf([&] { port->SetConnected(true); }), accepted ? 0 : errors::SerialOpenFailed);

        // Checked for the refused row as well: the first connection stays open on its device, and
        // the byte written before the second request is still there.
        QVERIFY(port->IsConnected());
        QCOMPARE(port->devicePath(), pty.slavePath());
        QCOMPARE(port->ReceiveCount(1), QByteArray("S"));
    }

    void closedPort()
    {
        PtyPair pty;
        auto port = openOn(1, pty.slavePath());
        port->SetConnected(false);
        // Closing twice and clearing a closed port are harmless, while sending and receiving
        // report that the port is not open.
        port->SetConnected(false);
        port->ClearBuffers();
        QVERIFY(!port->IsConnected());
        QCOMPARE(errorOf([&] { port->Send("S"); }), errors::SerialNotOpen);
        QCOMPARE(errorOf([&] { port->ReceiveCount(1); }), errors::SerialNotOpen);

        // And it opens again.
        port->SetConnected(true);
        // Connecting again was enough: the number and speed set earlier are still in force.
        port->Send("S");
        QCOMPARE(pty.read(1), QByteArray("S"));
    }

    // The device goes away (cable pulled): reads and writes fail at once
    // instead of waiting out the timeout, and the port reports closed.
    void deviceVanishes_data()
    {
        // clang-format off
        QTest::addColumn<bool>("whileReading");
        QTest::newRow("during a read") << true;
        QTest::newRow("before a write") << false;
        // clang-format on
    }
    void deviceVanishes()
    {
        QFETCH(bool, whileReading);

        PtyPair pty;
        // The timeout of 5 seconds is longer than the helper's default, which leaves room to tell
        // a noticed loss from an expired wait.
        auto port = openOn(1, pty.slavePath(), 5);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(pty.slavePath())));
        QElapsedTimer clock;
        clock.start();
        qint32 number = 0;
        if (whileReading) {
            // ReceiveCount blocks this thread, so another one has to close the far end. The 100
            // milliseconds let the read begin first.
            std::thread unplug([&] {
                QTest::qSleep(100);
                pty.closeMaster();
            });
            number = errorOf([&] { port->ReceiveCount(7); });
            // The thread uses the local pty object and must have ended before that goes out of
            // scope.
            unplug.join();
        } else {
            pty.closeMaster();
            number = errorOf([&] { port->Send(":RP"); });
        }
        // Any error is accepted here. What counts is that the call fails early and the port
        // reports closed.
        QVERIFY(number != 0);
        // Well inside the 5-second receive timeout: the loss is noticed, not
        // waited out.
        QVERIFY2(clock.elapsed() < 4500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!port->IsConnected());
    }

    void portMapIsStored()
    {
        QCOMPARE(map->devicePath(1), QString("/dev/ttyUSB0"));
        map->setDevicePath(5, "/dev/ttyACM0");

        ProfileStore reread(dir.path());
        reread.load();
        // Reads the raw entry through a new store, which proves that the mapping reached the disk
        // under the key COM5.
        QCOMPARE(reread.Read(PlatformDriverId, "COM5", PortMap::Subkey), QString("/dev/ttyACM0"));
        PortMap again(reread);
        QCOMPARE(again.devicePath(5), QString("/dev/ttyACM0"));

        // An empty path gives up the stored mapping, so COM 5 returns to its default,
        // /dev/ttyUSB4.
        again.setDevicePath(5, QString());
        QCOMPARE(again.devicePath(5), QString("/dev/ttyUSB4"));
    }

    void defaultPaths_data()
    {
        // clang-format off
        QTest::addColumn<int>("com");
        QTest::addColumn<QString>("path");
        QTest::newRow("COM1") << 1 << "/dev/ttyUSB0";
        QTest::newRow("COM2") << 2 << "/dev/ttyUSB1";
        // The device number is one below the COM number, and 36 is the highest that has a default.
        // Numbers outside 1 to 36 give an empty path.
        QTest::newRow("COM36") << 36 << "/dev/ttyUSB35";
        QTest::newRow("COM0") << 0 << QString();
        QTest::newRow("COM37") << 37 << QString();
        // clang-format on
    }
    void defaultPaths()
    {
        QFETCH(int, com);
        QFETCH(QString, path);
        QCOMPARE(PortMap::defaultPath(com), path);
        // The profile was removed before this row, so the map has nothing stored and must return
        // the same default.
        QCOMPARE(map->devicePath(com), path);
    }

    void parseMapping_data()
    {
        // clang-format off
        QTest::addColumn<QString>("text");
        QTest::addColumn<Mapping>("mapping");

        QTest::newRow("plain") << "3=/dev/ttyACM0" << Mapping({3, "/dev/ttyACM0"});
        QTest::newRow("highest") << "36=/dev/ttyS0" << Mapping({36, "/dev/ttyS0"});
        QTest::newRow("blanks around") << " 4 = /dev/ttyS1 " << Mapping({4, "/dev/ttyS1"});
        QTest::newRow("COM prefix") << "COM2=/dev/ttyUSB7" << Mapping({2, "/dev/ttyUSB7"});
        // The text is split at the first equals sign, so later ones belong to the path.
        QTest::newRow("= in the path") << "2=/dev/serial/by-id/a=b" << Mapping({2, "/dev/serial/by-id/a=b"});
        QTest::newRow("zero") << "0=/dev/ttyS0" << Mapping();
        QTest::newRow("too high") << "37=/dev/ttyS0" << Mapping();
        QTest::newRow("negative") << "-1=/dev/ttyS0" << Mapping();
        QTest::newRow("no path") << "3=" << Mapping();
        QTest::newRow("no number") << "=/dev/ttyS0" << Mapping();
        QTest::newRow("no =") << "3" << Mapping();
        // The number is refused as a whole and not cut down to 1.
        QTest::newRow("fraction") << "1.5=/dev/ttyS0" << Mapping();
        // clang-format on
    }
    void parseMapping()
    {
        QFETCH(QString, text);
        QFETCH(Mapping, mapping);
        QCOMPARE(PortMap::parseMapping(text), mapping);
    }
};

// Supplies an application object without a GUI, so the test runs on a machine that has no display.
QTEST_GUILESS_MAIN(tst_QtSerialPortService)
#include "tst_QtSerialPortService.moc"
