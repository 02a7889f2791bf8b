// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/AlpacaService.h"
#include "alpaca/AlpacaSettings.h"
#include "ascom/ClientHost.h"
#include "ascom/ClientRegistry.h"
#include "core/DriverState.h"
#include "core/SerialPort.h"
#include "support/AlpacaFixture.h"
#include "support/BlockingAlpacaClient.h"
#include "support/DriverFixture.h"
#include "support/RawHttp.h"
#include "ui/frmSetup.h"
#include "ui/frmShowT.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace kelto;
using namespace kelto::alpaca;

namespace {

// One keep-alive HTTP connection on this thread.  get() and put() wait in
// an event loop; send() with onAnswer is for polling from inside the
// driver's pauses, where a waiting caller could not return before the
// move that holds the thread has ended.
class Client {
public:
    Client(quint16 port, quint32 clientId) : m_clientId(clientId)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { takeAnswers(); });
    }

    QJsonObject get(const QByteArray &member) { return call("GET", member, {}); }
    QJsonObject put(const QByteArray &member, const QByteArray &form = {}) { return call("PUT", member, form); }

    void send(const QByteArray &verb, const QByteArray &member, const QByteArray &form = {})
    {
        const QByteArray id = "ClientID=" + QByteArray::number(m_clientId) +
                              "&ClientTransactionID=" + QByteArray::number(++m_transaction);
        const QByteArray target = "/api/v1/focuser/0/" + member;
        if (verb == "GET")
            m_socket.write("GET " + target + '?' + id + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        else
            m_socket.write(test::formPut(target, form.isEmpty() ? id : form + '&' + id));
    }

    // The next answer, waiting in an event loop for it when none is in yet.
    QJsonObject answer(int timeoutMs = 10000)
    {
        if (m_answers.isEmpty()) {
            QEventLoop loop;
            QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
            m_wake = [&] { loop.quit(); };
            loop.exec();
            m_wake = nullptr;
        }
        if (m_answers.isEmpty()) {
            qWarning("no answer within %d ms", timeoutMs);
            return {};
        }
        return m_answers.takeFirst();
    }

    // Called with every answer as it arrives, instead of queuing it.
    std::function<void(const QJsonObject &)> onAnswer;

    QTcpSocket &socket() { return m_socket; }

private:
    QJsonObject call(const QByteArray &verb, const QByteArray &member, const QByteArray &form)
    {
        send(verb, member, form);
        return answer();
    }

    void takeAnswers()
    {
        m_in += m_socket.readAll();
        test::HttpAnswer a;
        while (test::takeHttpAnswer(m_in, a)) {
            const QJsonObject answer = a.json();
            if (onAnswer) {
                onAnswer(answer);
            } else {
                m_answers << answer;
                if (m_wake)
                    m_wake();
            }
        }
    }

    QTcpSocket m_socket;
    QByteArray m_in;
    QList<QJsonObject> m_answers;
    std::function<void()> m_wake;
    quint32 m_clientId;
    quint32 m_transaction = 0;
};

int errorOf(const QJsonObject &r) { return r["ErrorNumber"].toInt(); }

} // namespace

// Network clients against the driver and the simulated controller: the
// whole road from an HTTP request to the motor and back.
class tst_AlpacaFocuser : public QObject, test::AlpacaFixtureHolder {
    Q_OBJECT

    void start(const QStringList &simArgs = {}, bool standalone = true) { startDriver(simArgs, standalone); }

    std::unique_ptr<Client> client(quint32 id) { return std::make_unique<Client>(service->port(), id); }

    // Client 1 connected, with the traffic window open on "Other Calls"
    // (and "Move / Halt").
    std::unique_ptr<Client> connectedWithOtherCallsLogged()
    {
        start();
        fx->openTraffic(true);
        trafficWindowOf(fx->s)->chkOther->click();
        auto c = client(1);
        if (errorOf(c->put("connected", "Connected=true")) != 0)
            qWarning("client 1 did not connect");
        return c;
    }

    // Polls ismoving and position, one request after the other, until
    // ismoving is False; every answer comes back through the driver's
    // pauses while the poll cycle moves the motor.
    struct Polls {
        int count = 0;
        int duringMotion = 0; // answered while the controller's motor ran
        int errors = 0;
        bool stopped = false;
        int lastPosition = 0;
    };
    Polls pollUntilStopped(Client &c, const std::function<void(const Polls &)> &each = {})
    {
        Polls p;
        bool askedPosition = false;
        bool moving = true;
        c.onAnswer = [&](const QJsonObject &r) {
            p.errors += errorOf(r) != 0;
            if (!askedPosition) {
                moving = r["Value"].toBool();
                askedPosition = true;
                c.send("GET", "position");
                return;
            }
            p.lastPosition = r["Value"].toInt();
            ++p.count;
            if (fx->sim.moving())
                ++p.duringMotion;
            if (each)
                each(p);
            if (!moving || p.errors) {
                p.stopped = true;
                return;
            }
            askedPosition = false;
            c.send("GET", "ismoving");
        };
        c.send("GET", "ismoving");
        if (!QTest::qWaitFor([&] { return p.stopped; }, 30000))
            qWarning("still moving after 30 s");
        c.onAnswer = nullptr;
        return p;
    }

private slots:
    void cleanup() { stopDriver(); }

    // A client polling during a long move is answered in the driver's
    // pauses between device exchanges, not after the move.
    void moveToATarget()
    {
        start();
        auto c = client(1);
        QCOMPARE(errorOf(c->put("connected", "Connected=true")), 0);
        QCOMPARE(c->get("connected")["Value"].toBool(), true);
        QCOMPARE(c->get("position")["Value"].toInt(), 0);

        QCOMPARE(errorOf(c->put("move", "Position=3000")), 0);
        // The answer comes before the motor has got there.
        QVERIFY2(fx->sim.position() < 3000, "move waited for the motor");
        QCOMPARE(c->get("ismoving")["Value"].toBool(), true);

        const Polls p = pollUntilStopped(*c);
        QCOMPARE(p.errors, 0);
        QVERIFY2(p.duringMotion > 10, qPrintable(QString::number(p.duringMotion)));
        QCOMPARE(c->get("position")["Value"].toInt(), 3000);
        QCOMPARE(fx->sim.position(), 3000);

        // The driver's own action runs through "action", in any letter case.
        QCOMPARE(errorOf(c->put("action", "Action=DO_TEMPCOMP&Parameters=")), 0);
    }

    void haltStopsAMoveShort()
    {
        start({"--speed", "50"});
        auto c = client(1);
        auto operatorClient = client(2);
        QCOMPARE(errorOf(c->put("connected", "Connected=true")), 0);
        // A second program shares the focuser: it connects for itself.
        QCOMPARE(operatorClient->get("connected")["Value"].toBool(), false);
        QCOMPARE(errorOf(operatorClient->put("connected", "Connected=true")), 0);
        QCOMPARE(errorOf(c->put("move", "Position=9000")), 0);
        bool halted = false;
        int haltError = -1;
        operatorClient->onAnswer = [&](const QJsonObject &r) { haltError = errorOf(r); };
        const Polls p = pollUntilStopped(*c, [&](const Polls &p) {
            if (!halted && p.lastPosition > 200) {
                operatorClient->send("PUT", "halt");
                halted = true;
            }
        });
        QVERIFY(halted);
        QCOMPARE(p.errors, 0);
        QCOMPARE(haltError, 0);
        const int stopped = c->get("position")["Value"].toInt();
        QVERIFY2(stopped > 200 && stopped < 9000, qPrintable(QString::number(stopped)));
        QVERIFY(!fx->sim.moving());
        QCOMPARE(fx->sim.position(), stopped);
    }

    // A client on a thread of its own reads the position without pause
    // while the driver's thread waits on a device that has gone silent: the
    // reads that arrive during the whole receive timeout are answered at
    // once, from the state as it stood, and once the link has been given up
    // they say so.
    void readsDoNotWaitOnTheDevice()
    {
        start();
        auto c = client(1);
        QCOMPARE(errorOf(c->put("connected", "Connected=true")), 0);
        const int position = c->get("position")["Value"].toInt();

        struct Read {
            qint64 atMs;
            int error;
            int value;
        };
        std::vector<Read> reads;
        std::atomic<bool> stop = false;
        QElapsedTimer clock;
        clock.start();
        const quint16 port = service->port();
        std::thread reader([&] {
            test::BlockingAlpacaClient r(port, 1);
            while (!stop) {
                const test::AlpacaReply a = r.get("position");
                reads.push_back({clock.elapsed(), a.status == 200 ? a.errorNumber() : -1, a.value().toInt()});
            }
        });
        fx->sim.setSilent(true);
        // The poll cycle's next read meets the silence and, after the whole
        // receive timeout, gives the link up.
        const bool lost = QTest::qWaitFor([&] { return !fx->s.g_oSerial->IsConnected(); }, 20000);
        const qint64 lostAtMs = clock.elapsed();
        QTest::qWait(200);
        stop = true;
        reader.join();
        QVERIFY(lost);

        // The driver's thread was inside the exchange for the second before
        // it gave up (the timeout is two seconds).
        const auto duringTheWait = std::count_if(reads.begin(), reads.end(), [&](const Read &r) {
            return r.atMs > lostAtMs - 1500 && r.atMs < lostAtMs - 200 && r.error == 0 && r.value == position;
        });
        QVERIFY2(
            duringTheWait >= 3,
            qPrintable(QStringLiteral("%1 of %2 reads answered during the wait").arg(duringTheWait).arg(reads.size())));
        QVERIFY(!reads.empty());
        QCOMPARE(reads.back().error, 0x407);
        QCOMPARE(errorOf(c->get("position")), 0x407);
    }

    void connectDuringAConnect_data()
    {
        // clang-format off
        QTest::addColumn<bool>("deviceSilent");
        QTest::newRow("the first connect succeeds") << false;
        QTest::newRow("the device falls silent during the first connect") << true;
        // clang-format on
    }

    // A second client's connect asked for while the first one's runs waits
    // for that connect and is answered with its outcome: one handshake on
    // the wire, both clients connected (or both told why not), and a later
    // connect works.
    void connectDuringAConnect()
    {
        QFETCH(bool, deviceSilent);
        start();
        auto a = client(1);
        auto b = client(2);
        QStringList order;
        QJsonObject answerA;
        QJsonObject answerB;
        a->onAnswer = [&](const QJsonObject &r) {
            answerA = r;
            order << "first";
        };
        b->onAnswer = [&](const QJsonObject &r) {
            answerB = r;
            order << "second";
        };
        // The connect runs on this thread; what happens meanwhile comes from
        // timers that fire in its pauses: the second connect, and then the
        // controller falling silent while the first one still waits for it
        // to settle.
        QTimer::singleShot(300, [&] { b->send("PUT", "connected", "Connected=true"); });
        if (deviceSilent)
            QTimer::singleShot(800, [&] { fx->sim.setSilent(true); });
        a->send("PUT", "connected", "Connected=true");
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 20000);
        a->onAnswer = nullptr;
        b->onAnswer = nullptr;

        QCOMPARE(order, (QStringList{"first", "second"}));
        QCOMPARE(fx->receivedCommands().count(QByteArray("#\x06")), 1);
        QCOMPARE(errorOf(answerB), errorOf(answerA));
        QCOMPARE(answerB["ErrorMessage"].toString(), answerA["ErrorMessage"].toString());
        if (deviceSilent) {
            QVERIFY(errorOf(answerA) != 0);
            QCOMPARE(b->get("connected")["Value"].toBool(), false);
            fx->sim.setSilent(false);
            QCOMPARE(errorOf(b->put("connected", "Connected=true")), 0);
        } else {
            QCOMPARE(errorOf(answerA), 0);
        }
        QCOMPARE(a->get("connected")["Value"].toBool(), !deviceSilent);
        QCOMPARE(b->get("connected")["Value"].toBool(), true);
    }

    // Reads answered away from the driver's thread write their lines to the
    // traffic window there, in the order the client's requests came.
    void readsAreLoggedInOrder()
    {
        auto c = connectedWithOtherCallsLogged();
        QCOMPARE(errorOf(c->get("position")), 0);
        QCOMPARE(errorOf(c->put("move", "Position=100")), 0);
        QCOMPARE(errorOf(c->get("maxincrement")), 0);
        QTRY_VERIFY(fx->traffic().contains(QStringLiteral("MaxIncrement:")));
        const QString log = fx->traffic();
        const qsizetype read = log.indexOf(QStringLiteral("Position:"));
        const qsizetype move = log.indexOf(QStringLiteral("Move2b: 100"));
        const qsizetype after = log.indexOf(QStringLiteral("MaxIncrement:"));
        QVERIFY2(read >= 0 && read < move && move < after, qPrintable(log));
    }

    // Reads answered while the driver's thread waits on a device that has
    // gone silent stand in the log before the error that ends the wait:
    // the log keeps the order in which things happened.
    void readsDuringADeviceWaitAreLoggedBeforeItsEnd()
    {
        auto c = connectedWithOtherCallsLogged();

        std::atomic<bool> stop = false;
        std::atomic<int> answered = 0;
        const quint16 port = service->port();
        fx->sim.setSilent(true);
        std::thread reader([&] {
            test::BlockingAlpacaClient r(port, 1);
            while (!stop) {
                if (r.get("position").ok())
                    ++answered;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        // The cycle's next position read meets the silence and gives the
        // link up after the whole receive timeout.
        const bool lost = QTest::qWaitFor([&] { return !fx->s.g_oSerial->IsConnected(); }, 20000);
        QTest::qWait(300);
        stop = true;
        reader.join();
        QVERIFY(lost);
        QVERIFY2(answered >= 10, qPrintable(QString::number(answered)));

        QTRY_VERIFY(fx->traffic().contains(QStringLiteral("Poll cycle error")));
        const QString log = fx->traffic();
        const qsizetype end = log.indexOf(QStringLiteral("Poll cycle error"));
        static const QRegularExpression read(QStringLiteral("Position: \\d+"));
        QCOMPARE(log.count(read), int(answered));
        QVERIFY2(log.lastIndexOf(read) < end, qPrintable(log));
    }

    // Refusals from the driver object and failures of the device, each with
    // the standard's number and the driver's text.
    void errorsAreMapped()
    {
        start();
        auto c = client(1);
        QCOMPARE(errorOf(c->put("connected", "Connected=true")), 0);

        QJsonObject r = c->put("move", "Position=20001");
        QCOMPARE(errorOf(r), 0x401);
        QCOMPARE(r["ErrorMessage"].toString(), QStringLiteral("Move requsted beyond limit, aborted"));

        QCOMPARE(c->get("tempcompavailable")["Value"].toBool(), true);
        QCOMPARE(errorOf(c->put("tempcomp", "TempComp=true")), 0);
        QCOMPARE(c->get("tempcomp")["Value"].toBool(), true);
        r = c->put("move", "Position=100");
        QCOMPARE(errorOf(r), 0x40B);
        QCOMPARE(r["ErrorMessage"].toString(),
                 QStringLiteral("MoveThe focuser cannot be moved while temperature compensation running"));
        QCOMPARE(errorOf(c->put("tempcomp", "TempComp=false")), 0);
        // The motor all but stands still until the refusal is in, however
        // busy the machine.  Meanwhile the driver's thread may be in a pause
        // that lasts until the motor stops, so the answers are taken as
        // they come, and the motor is sped up again from there.
        fx->sim.command(QStringLiteral("speed 0.001"));
        QJsonObject moved, gotoRefused;
        c->onAnswer = [&](const QJsonObject &answer) {
            if (moved.isEmpty()) {
                moved = answer;
                c->send("PUT", "action", "Action=GotoStoredPosition&Parameters=2");
                return;
            }
            gotoRefused = answer;
            fx->sim.command(QStringLiteral("speed 100"));
        };
        c->send("PUT", "move", "Position=100");
        QVERIFY(QTest::qWaitFor([&] { return !gotoRefused.isEmpty(); }, 30000));
        c->onAnswer = nullptr;
        QCOMPARE(errorOf(moved), 0);
        QCOMPARE(errorOf(gotoRefused), 0x40B);
        QCOMPARE(gotoRefused["ErrorMessage"].toString(), QStringLiteral("Move requested while the focuser is moving"));
        QVERIFY(pollUntilStopped(*c).stopped);
        r = c->put("action", "Action=GotoStoredPosition&Parameters=7");
        QCOMPARE(errorOf(r), 0x401);

        // The second model drives to a stored position itself; the client
        // follows it as it follows a move.
        fx->sim.command(QStringLiteral("slot 2 1234"));
        QCOMPARE(errorOf(c->put("action", "Action=GotoStoredPosition&Parameters=2")), 0);
        QCOMPARE(c->get("ismoving")["Value"].toBool(), true);
        QVERIFY(pollUntilStopped(*c).stopped);
        QCOMPARE(c->get("position")["Value"].toInt(), 1234);

        // The controller goes away under a call that talks to it.
        fx->s.g_lStepTime = fx->s.g_lStepTimeSent + 1;
        fx->sim.closePort();
        r = c->get("maxstep");
        QCOMPARE(errorOf(r), 0x504); // the port could not be written
        QVERIFY(!r["ErrorMessage"].toString().isEmpty());
    }

    void temperatureInCelsius_data()
    {
        // clang-format off
        QTest::addColumn<bool>("centigrade");
        QTest::newRow("shown in degrees Celsius") << true;
        QTest::newRow("shown in degrees Fahrenheit") << false;
        // clang-format on
    }

    // Network clients read degrees Celsius, as the standard defines it,
    // whichever unit the operator has the driver show.
    void temperatureInCelsius()
    {
        QFETCH(bool, centigrade);
        start({"--temp", "18.5"});
        fx->s.g_bCentigrade = centigrade; // the stored setting, as start-up leaves it
        auto c = client(1);
        QCOMPARE(errorOf(c->put("connected", "Connected=true")), 0);
        const QJsonObject r = c->get("temperature");
        QCOMPARE(errorOf(r), 0);
        QVERIFY2(qAbs(r["Value"].toDouble() - 18.5) < 0.01, qPrintable(QString::number(r["Value"].toDouble())));
        QCOMPARE(qRound(fx->s.g_dTempAvg * 10), centigrade ? 185 : 653);
    }

    // A connected client keeps its driver object however quiet it stays
    // while made-up ClientIDs come and go in numbers; once it has
    // disconnected, newcomers are let in.
    void aQuietConnectedClientKeepsItsPlace()
    {
        start();
        auto quiet = client(1);
        QCOMPARE(errorOf(quiet->put("connected", "Connected=true")), 0);
        test::RawHttpConnection crowd(service->port());
        // A read is answered without an object; a call makes one.
        for (int id = 1000; id < 1200; ++id)
            crowd.get("/api/v1/focuser/0/maxstep?ClientID=" + QByteArray::number(id));
        QVERIFY(host->liveObjects() <= std::size_t(ClientRegistry::DefaultMaxClients));
        QCOMPARE(quiet->get("connected")["Value"].toBool(), true);
        QCOMPARE(errorOf(quiet->get("position")), 0);

        QCOMPARE(errorOf(quiet->put("connected", "Connected=false")), 0);
        QCOMPARE(crowd.get("/api/v1/focuser/0/maxstep?ClientID=5000").json()["ErrorNumber"].toInt(), 0);
        QVERIFY(host->liveObjects() <= std::size_t(ClientRegistry::DefaultMaxClients));
    }

    void withoutASensor()
    {
        start({"--no-sensor"});
        auto c = client(1);
        QCOMPARE(errorOf(c->put("connected", "Connected=true")), 0);
        QCOMPARE(c->get("tempcompavailable")["Value"].toBool(), false);
        QJsonObject r = c->put("tempcomp", "TempComp=true");
        QCOMPARE(errorOf(r), 0x400);
        QCOMPARE(r["ErrorMessage"].toString(),
                 QStringLiteral("Property TempComp is not implemented by this telescope driver object."));
        r = c->get("temperature");
        QCOMPARE(errorOf(r), 0x400);
        QCOMPARE(r["ErrorMessage"].toString(),
                 QStringLiteral("Property Temperature is not implemented by this telescope driver object."));
    }

    // Each ClientID is one driver object, counted as an in-process client's is: in a
    // process a client started, one client leaving keeps the link for the
    // other, and the last one leaving ends the process.
    void twoClientsInAClientStartedProcess()
    {
        start({}, false);
        QSignalSpy ending(host, &ClientHost::processEndRequested);
        auto a = client(11);
        auto b = client(22);
        QCOMPARE(errorOf(a->put("connected", "Connected=true")), 0);
        QCOMPARE(errorOf(b->put("connected", "Connected=true")), 0);
        QCOMPARE(fx->s.g_iObjCount, std::int16_t(2));

        QCOMPARE(errorOf(a->put("connected", "Connected=false")), 0);
        QCOMPARE(host->liveObjects(), std::size_t(1));
        QCOMPARE(fx->s.g_iObjCount, std::int16_t(1));
        QCOMPARE(b->get("connected")["Value"].toBool(), true);
        QCOMPARE(errorOf(b->get("position")), 0);
        QCOMPARE(ending.count(), 0);

        QCOMPARE(errorOf(b->put("connected", "Connected=false")), 0);
        QCOMPARE(host->liveObjects(), std::size_t(0));
        QCOMPARE(ending.count(), 1);
    }

    // Started by the operator, the only connected client's disconnect ends
    // its link while the hand box stays up; a client's object goes with its
    // disconnect and its next call gets a new one (a read needs none).
    void twoClientsInAnOperatorStartedProcess()
    {
        start({}, true);
        auto a = client(11);
        auto b = client(22);
        QCOMPARE(errorOf(a->put("connected", "Connected=true")), 0);
        QCOMPARE(errorOf(b->get("connected")), 0);
        QCOMPARE(host->liveObjects(), std::size_t(1));
        QCOMPARE(errorOf(b->put("halt", "")), 0x407);
        QCOMPARE(host->liveObjects(), std::size_t(2));
        QCOMPARE(errorOf(a->put("connected", "Connected=false")), 0);
        QCOMPARE(b->get("connected")["Value"].toBool(), false);
        QCOMPARE(errorOf(b->get("position")), 0x407);
        QCOMPARE(host->liveObjects(), std::size_t(1));
        QCOMPARE(errorOf(a->put("halt", "")), 0x407);
        QCOMPARE(host->liveObjects(), std::size_t(2));
    }

    // A disconnect that comes during the same client's connect waits for
    // the connect to end, however long the connect pauses (calls run in the
    // order they came), and then releases the object.
    void disconnectDuringConnect()
    {
        start();
        auto a = client(5);
        auto b = client(5);
        QCOMPARE(errorOf(b->get("connected")), 0);
        QStringList order;
        QObject::connect(&a->socket(), &QTcpSocket::readyRead, [&] { order << "connect answered"; });
        std::size_t objectsAtDisconnect = 0;
        QObject::connect(&b->socket(), &QTcpSocket::readyRead, [&] {
            order << "disconnect answered";
            objectsAtDisconnect = host->liveObjects();
        });
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (fx->s.g_oSerial->IsConnected() && !fx->s.g_bLinked && order.isEmpty()) {
                b->send("PUT", "connected", "Connected=false");
                order << "disconnect sent";
            }
        });
        watch.start(0);
        a->send("PUT", "connected", "Connected=true");
        const QJsonObject connect = a->answer();
        const QJsonObject disconnect = b->answer();
        watch.stop();
        QCOMPARE(order, (QStringList{"disconnect sent", "connect answered", "disconnect answered"}));
        QCOMPARE(errorOf(connect), 0);
        QCOMPARE(errorOf(disconnect), 0);
        QCOMPARE(objectsAtDisconnect, std::size_t(0));
        QCOMPARE(host->liveObjects(), std::size_t(0));
        QVERIFY(!fx->s.g_bLinked);
    }
};

QTEST_MAIN(tst_AlpacaFocuser)
#include "tst_AlpacaFocuser.moc"
