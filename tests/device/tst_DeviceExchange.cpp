// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/DriverThreadQueue.h"
#include "core/Pause.h"
#include "core/StateBoard.h"
#include "device/DeviceExchange.h"
#include "platform/PortMap.h"
#include "platform/ProfileStore.h"
#include "platform/QtSerialPortService.h"
#include "support/PtyPair.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <thread>

using namespace kelto;
using kelto::test::PtyPair;
using kelto::test::ScriptedDevice;
using Script = QList<ScriptedDevice::Step>;
// Lets a whole device script be stored as one column of a data table.
Q_DECLARE_METATYPE(Script)

namespace {

// The serial service open on the slave side of a fresh pty, as connect
// leaves it.
struct Link {
    // Order matters here: the store is built from the folder, the map from the store and the port
    // from the map. Destruction runs backwards, so the port goes before the map and the terminal
    // it was opened on.
    PtyPair pty;
    QTemporaryDir dir;
    ProfileStore store{dir.path()};
    PortMap map{store};
    QtSerialPortService port{map};

    Link()
    {
        // The path has to be mapped and the port number chosen before SetConnected opens the
        // device. The receive timeout is in seconds.
        map.setDevicePath(1, pty.slavePath());
        port.SetPort(1);
        port.SetSpeed(9600);
        port.SetReceiveTimeout(2);
        port.SetConnected(true);
    }
};

} // namespace

class tst_DeviceExchange : public QObject {
    Q_OBJECT

    std::unique_ptr<Link> link;

private slots:
    void init()
    {
        // QTest calls init before each data row, so a row starts on a fresh terminal and cannot
        // inherit unread bytes from the one before.
        link = std::make_unique<Link>();
        QVERIFY(link->pty.isOpen());
        QVERIFY(link->port.IsConnected());
    }
    void cleanup() { link.reset(); }

    void wire_data()
    {
        // clang-format off
        QTest::addColumn<QString>("exchange");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<int>("replyLength");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<QByteArray>("stale");
        QTest::addColumn<Script>("script");
        QTest::addColumn<QByteArray>("result");
        // In the log "<" marks bytes the device received and ">" bytes it wrote back. In a script
        // step the command and the reply chunks may be followed by a delay that holds the reply
        // back and a gap between chunks.
        QTest::addColumn<QStringList>("log");

        QTest::newRow("set command") << "send" << QByteArray(":CO005#") << 0 << 0 << QByteArray()
                                     << Script{{":CO005#", {}}} << QByteArray() << QStringList{"<:CO005#"};
        QTest::newRow("read with pause") << "query" << QByteArray(":RP") << 7 << 5 << QByteArray()
                                         << Script{{":RP", {"+001234"}}} << QByteArray("+001234")
                                         << QStringList{"<:RP", ">+001234"};
        QTest::newRow("read without pause") << "query" << QByteArray(":RQ0") << 7 << 0 << QByteArray()
                                            << Script{{":RQ0", {"+000500"}}} << QByteArray("+000500")
                                            << QStringList{"<:RQ0", ">+000500"};
        // The first write brings 3 of the 7 bytes. The query must keep reading for the other 4
        // instead of returning what has arrived.
        QTest::newRow("reply split across two writes")
            << "query" << QByteArray(":RP") << 7 << 5 << QByteArray()
            << Script{{":RP", {"+00", "1234"}, 0, 50}} << QByteArray("+001234")
            << QStringList{"<:RP", ">+00", ">1234"};
        // The command column stays empty because handshake supplies its own bytes. Both of them,
        // '#' and 0x06, go out before the one-byte answer is read.
        QTest::newRow("handshake") << "handshake" << QByteArray() << 1 << 0 << QByteArray()
                                   << Script{{"#\x06", {"S"}}} << QByteArray("S") << QStringList{"<#\x06", ">S"};
        // A byte left over from before must not be taken for the answer.
        QTest::newRow("handshake discards stale input")
            << "handshake" << QByteArray() << 1 << 0 << QByteArray("X") << Script{{"#\x06", {"S"}}}
            << QByteArray("S") << QStringList{"<#\x06", ">S"};
        // clang-format on
    }
    void wire()
    {
        QFETCH(QString, exchange);
        QFETCH(QByteArray, command);
        QFETCH(int, replyLength);
        QFETCH(int, pauseMs);
        QFETCH(QByteArray, stale);
        QFETCH(Script, script);
        QFETCH(QByteArray, result);
        QFETCH(QStringList, log);

        // Written ahead of the scripted device, so the byte never shows in the log. If it were
        // kept, the one-byte read would return "X" in place of "S".
        if (!stale.isEmpty()) {
            link->pty.write(stale);
            QTest::qWait(50); // lets the port take it into its own buffer
        }
        ScriptedDevice device(link->pty, script);
        QByteArray got;
        if (exchange == "send")
            device::send(link->port, command);
        else if (exchange == "query")
            got = device::query(link->port, command, replyLength, pauseMs);
        else
            got = device::handshake(link->port);

        QCOMPARE(got, result);
        // The whole log is compared, so an extra, missing or reordered write fails the row even
        // when the result is right.
        QCOMPARE(device.finish(), log);
        QVERIFY(!DeviceExchangeScope::active());
    }

    void shortReplyFailsAfterTimeout()
    {
        link->port.SetReceiveTimeout(1);
        // Three of the seven bytes asked for, then silence.
        ScriptedDevice device(link->pty, {{":RP", {"+00"}}});
        QElapsedTimer clock;
        clock.start();
        try {
            device::query(link->port, ":RP", 7, 5);
            QFAIL("a partial reply was accepted");
        } catch (const DriverError &e) {
            // The service's own error, not one made up on the way.
            QCOMPARE(e.number(), errors::SerialTimeout);
            QCOMPARE(e.source(), QtSerialPortService::ErrorSource);
        }
        // The lower bound shows that the call really waited out its one second, with a little
        // slack for timer precision; the upper one is loose to suit slow machines.
        QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        // Here the exchange ended by an exception, so the scope must have been released while
        // unwinding.
        QVERIFY(!DeviceExchangeScope::active());
        device.finish();
    }

    // Operator input and network requests (calls handed over by the network
    // threads) that arrive while a read waits for its reply are served after
    // the reply is in.  The rows with a plain pause (as between exchanges)
    // are the contrast: there the same handlers run inside the pause, and so
    // they would inside an exchange without its guard.
    void inputWaitsForTheReply_data()
    {
        // clang-format off
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("inExchange");
        QTest::addColumn<bool>("runsInsideTheCall");
        QTest::addColumn<QStringList>("log");

        // The operator's command must come last, after the complete reply.
        const QStringList afterReply{"<:RP", ">+001234", "<:CO005#"};
        QTest::newRow("mouse press during a read") << "mouse" << true << false << afterReply;
        QTest::newRow("network request during a read") << "network" << true << false << afterReply;
        QTest::newRow("mouse press during a plain pause") << "mouse" << false << true << QStringList{"<:CO005#"};
        QTest::newRow("network request during a plain pause")
            << "network" << false << true << QStringList{"<:CO005#"};
        // clang-format on
    }
    void inputWaitsForTheReply()
    {
        QFETCH(QString, source);
        QFETCH(bool, inExchange);
        QFETCH(bool, runsInsideTheCall);
        QFETCH(QStringList, log);

        // The reply is held back so that a command written too early would
        // show up in the log before it.
        ScriptedDevice device(link->pty, inExchange ? Script{{":RP", {"+001234"}, 30}} : Script{});

        // inCall is true just while the query or pause is on the stack. The handler copies it when
        // it runs, which tells a call made from inside the wait from one served later.
        bool inCall = false;
        bool ran = false;
        bool ranInsideCall = false;
        QString failure;
        auto startExchange = [&] {
            ran = true;
            ranInsideCall = inCall;
            try {
                device::send(link->port, ":CO005#");
            } catch (const DriverError &e) {
                // The error is kept for a later check, since an exception must not escape from a
                // slot into Qt's event loop.
                failure = e.description();
            }
        };

        // The pressed signal fires on the press itself, so a single posted event is enough and no
        // release is needed.
        QPushButton button(QStringLiteral("In"));
        connect(&button, &QPushButton::pressed, this, startExchange);
        button.show();

        DriverState state;
        StateBoard board(state);
        DriverThreadQueue queue(board);

        // The join guarantees that the request is queued before the exchange starts. It also means
        // post must return without waiting for the call to run, since this thread is blocked until
        // then.
        if (source == "network") {
            // Posted from another thread, as the network interfaces post.
            std::thread([&] { queue.post(startExchange); }).join();
        } else {
            const QPointF at(button.rect().center());
            // A posted event waits in the queue until an event loop runs, whereas a sent one would
            // reach the button before the exchange began. The queue takes ownership of the event.
            QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonPress, at, button.mapToGlobal(at),
                                                                 Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        }

        inCall = true;
        if (inExchange)
            QCOMPARE(device::query(link->port, ":RP", 7, 5), QByteArray("+001234"));
        else
            Pause(5);
        inCall = false;

        // Runs the event loop, which is where a handler held back by the exchange gets its turn.
        // After a plain pause it has already run.
        QTRY_VERIFY(ran);
        QCOMPARE(ranInsideCall, runsInsideTheCall);
        // An empty text means the handler's own send went through. Held-back input is delayed, not
        // refused.
        QCOMPARE(failure, QString());
        QCOMPARE(device.finish(), log);
    }

    // Timers still run inside the pause; one that tries the wire is refused
    // before it writes.
    void nestedExchangeIsRefused()
    {
        ScriptedDevice device(link->pty, {{":RP", {"+001234"}, 30}});
        qint32 number = 0;
        bool fired = false;
        // A zero timer fires as soon as events are processed, and the first chance for that is
        // inside the query below.
        QTimer::singleShot(0, this, [&] {
            fired = true;
            try {
                device::send(link->port, ":CO005#");
            } catch (const DriverError &e) {
                number = e.number();
            }
        });

        QCOMPARE(device::query(link->port, ":RP", 7, 5), QByteArray("+001234"));
        // Proves that the timer ran during the query; otherwise the refusal would not have been
        // tried at all.
        QVERIFY(fired);
        QCOMPARE(number, errors::DeviceBusy);
        // No "<:CO005#" appears, and the outer read still received its full reply undisturbed.
        QCOMPARE(device.finish(), (QStringList{"<:RP", ">+001234"}));
    }
};

// The push button needs a full application object, so the GUI-less main will not do here.
QTEST_MAIN(tst_DeviceExchange)
#include "tst_DeviceExchange.moc"
