// SPDX-License-Identifier: GPL-3.0-or-later
#include "ascom/ClientGateway.h"
#include "ascom/ClientHost.h"
#include "core/DriverState.h"
#include "core/Pause.h"
#include "core/SerialPort.h"
#include "core/WorkRequests.h"
#include "indi/IndiService.h"
#include "indi/IndiSettings.h"
#include "support/AlpacaFixture.h"
#include "support/BlockingAlpacaClient.h"
#include "support/RawHttp.h"
#include "support/RawIndiClient.h"
#include "ui/frmHandBoxT.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

using namespace kelto;

namespace {

constexpr int Never = 30000; // tells a wait that will never end from a slow one
const QByteArray GetProperties = "<getProperties version='1.7'/>";
const QByteArray Api = "/api/v1/focuser/0/";

// An Alpaca client on a connection of its own, written byte for byte.
class AlpacaClient {
public:
    AlpacaClient(quint16 port, quint32 id) : m_connection(port), m_id(id)
    {
        if (!m_connection.waitConnected())
            qWarning("no connection");
    }

    QJsonObject put(const QByteArray &member, const QByteArray &form = {})
    {
        return m_connection.put(Api + member, form + ids()).json();
    }
    QJsonObject get(const QByteArray &member) { return m_connection.get(Api + member + '?' + ids().mid(1)).json(); }
    // The request goes out; its answer is not waited for.
    void send(const QByteArray &member, const QByteArray &form = {})
    {
        m_connection.write(test::formPut(Api + member, form + ids()));
        m_connection.socket().flush();
    }
    void sendGet(const QByteArray &member)
    {
        m_connection.write("GET " + Api + member + '?' + ids().mid(1) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        m_connection.socket().flush();
    }
    // The answer to what was sent.
    QJsonObject answer() { return m_connection.raw({}).json(); }
    QTcpSocket &socket() { return m_connection.socket(); }
    // The client is gone at once, whatever it was waiting for.
    void vanish() { m_connection.socket().abort(); }

private:
    QByteArray ids()
    {
        return "&ClientID=" + QByteArray::number(m_id) + "&ClientTransactionID=" + QByteArray::number(++m_tx);
    }

    test::RawHttpConnection m_connection;
    quint32 m_id;
    quint32 m_tx = 0;
};

int errorOf(const QJsonObject &answer) { return answer.value(QLatin1String("ErrorNumber")).toInt(-1); }

// Runs `action` once, from inside the driver's pauses, as soon as `when`
// holds: the test's own waits only look again once the call that holds the
// thread has returned.
void onceDuringPause(QTimer &watch, const std::function<bool()> &when, const std::function<void()> &action)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&watch, &QTimer::timeout, [&watch, when, action, connection] {
        if (!when())
            return;
        watch.stop();
        const std::function<void()> act = action;
        QObject::disconnect(*connection);
        act();
    });
    watch.start(2);
}

// A move of the focuser under way and past its start.
bool moveUnderWay(const DriverState &s) { return s.motionUnderWay && s.g_lPosition > 100; }

} // namespace

// The gateway between the network clients and the driver, with the INDI and
// the Alpaca interface in front of it and the simulated controller behind.
class tst_ClientGateway : public QObject, test::AlpacaFixtureHolder {
    Q_OBJECT

    std::unique_ptr<indi::IndiService> indiService;

    void start(const QStringList &simArgs)
    {
        startDriver(simArgs);
        indiService = std::make_unique<indi::IndiService>(*gateway);
        indi::IndiSettings settings;
        settings.port = 0;
        QVERIFY(indiService->start(settings));
    }

    // An INDI client that has asked for the properties.
    std::unique_ptr<test::RawIndiClient> indiClient()
    {
        auto c = std::make_unique<test::RawIndiClient>(indiService->port());
        if (!c->exchange(GetProperties).contains("name=\"CONNECTION\""))
            qWarning("the device was never defined");
        return c;
    }

    // Turns a switch On and waits for the property's answer in `state`.
    static bool indiSwitch(test::RawIndiClient &c, const QString &property, const QString &element,
                           const QString &state = QStringLiteral("Ok"))
    {
        const qsizetype from = c.received().size();
        c.setSwitch(property, element);
        return c.waitForState(property, state, from);
    }

    // The client leaves as the row says, from inside the driver's pauses.
    void leaveIndi(const QString &during, QTimer &watch)
    {
        auto c = indiClient();
        test::RawIndiClient *leaver = c.get();
        const auto vanish = [leaver] { leaver->socket().abort(); };
        if (during == "connect") {
            onceDuringPause(
                watch, [this] { return fx->s.connecting; }, vanish);
            leaver->setSwitch("CONNECTION", "CONNECT");
        } else if (during == "another's connect") {
            // Its connect waits its turn behind the one an Alpaca client
            // started; the device shows it Busy as it hands it over.
            AlpacaClient other(service->port(), 7);
            onceDuringPause(
                watch, [this] { return fx->s.connecting; },
                [leaver, &watch, vanish] {
                    const qsizetype from = leaver->received().size();
                    leaver->setSwitch("CONNECTION", "CONNECT");
                    leaver->socket().flush();
                    onceDuringPause(
                        watch, [leaver, from] { return leaver->statesOf("CONNECTION", from).contains("Busy"); },
                        vanish);
                });
            other.send("connected", "Connected=true");
            QCOMPARE(errorOf(other.answer()), 0);
        } else if (during == "the operator's connect") {
            // Its connect waits for the one the operator started, outside
            // the clients' calls, and takes its outcome.
            onceDuringPause(
                watch, [this] { return fx->s.connecting; },
                [this, leaver, &watch, vanish] {
                    leaver->setSwitch("CONNECTION", "CONNECT");
                    leaver->socket().flush();
                    onceDuringPause(
                        watch, [this] { return !fx->s.connectWaiters.empty(); }, vanish);
                });
            QCheckBox *box = handBoxOf(fx->s)->ManualConnect;
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
            QVERIFY(fx->s.g_oSerial->IsConnected());
        } else {
            QVERIFY(indiSwitch(*leaver, "CONNECTION", "CONNECT"));
            if (during == "move") {
                onceDuringPause(
                    watch, [this] { return moveUnderWay(fx->s); }, vanish);
            } else {
                // Switched on during the move, the compensation waits for a
                // fresh reading in its own call; the client leaves then.
                onceDuringPause(
                    watch, [this] { return moveUnderWay(fx->s); },
                    [this, leaver, &watch, vanish] {
                        leaver->setSwitch("TEMP_COMPENSATION", "INDI_ENABLED");
                        leaver->socket().flush();
                        onceDuringPause(
                            watch, [this] { return fx->s.g_bTempComp; }, vanish);
                    });
            }
            leaver->setNumber("ABS_FOCUS_POSITION", "FOCUS_ABSOLUTE_POSITION", 3000);
        }
        QVERIFY(QTest::qWaitFor(
            [&] { return !watch.isActive() && leaver->closed() && indiService->openConnections() == 0; }, Never));
    }

    void leaveAlpaca(const QString &during, QTimer &watch)
    {
        if (during == "connect") {
            // The handshake's wait on a silent device holds the driver's
            // thread without a pause; the client leaves meanwhile, from a
            // thread of its own.
            const std::unique_ptr<QThread> leaving(QThread::create([port = service->port()] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                if (!socket.waitForConnected(Never))
                    return;
                socket.write(test::formPut(Api + "connected", "Connected=true&ClientID=1&ClientTransactionID=1"));
                socket.waitForBytesWritten(Never);
                QThread::msleep(500);
                socket.abort();
            }));
            leaving->start();
            QVERIFY(QTest::qWaitFor([&] { return leaving->isFinished() && !fx->s.connecting; }, Never));
            QVERIFY(QTest::qWaitFor([&] { return service->openConnections() == 0; }, Never));
            return;
        }
        AlpacaClient leaver(service->port(), 1);
        QCOMPARE(errorOf(leaver.put("connected", "Connected=true")), 0);
        onceDuringPause(
            watch, [this] { return moveUnderWay(fx->s); }, [&leaver] { leaver.vanish(); });
        QCOMPARE(errorOf(leaver.put("move", "Position=3000")), 0);
        QVERIFY(QTest::qWaitFor([&] { return !watch.isActive() && service->openConnections() == 0; }, Never));
    }

    // The focuser at rest, the driver done with what the leaver asked for.
    void waitForRest()
    {
        QVERIFY(QTest::qWaitFor(
            [this] {
                return !fx->s.connecting && !fx->s.motionUnderWay && !fx->s.g_bPendingMove &&
                       fx->s.g_lMoveDelayCount == 0 && !fx->sim.moving();
            },
            Never));
    }

    // A client that comes afterwards connects, switches off a compensation
    // left running and moves by 200 steps; where it ends.
    qint32 freshIndiClientMoves(bool compensating)
    {
        auto c = indiClient();
        if (!indiSwitch(*c, "CONNECTION", "CONNECT"))
            return -1;
        if (compensating && !indiSwitch(*c, "TEMP_COMPENSATION", "INDI_DISABLED"))
            return -1;
        const qint32 target = fx->sim.position() + 200;
        const qsizetype from = c->received().size();
        c->setNumber("ABS_FOCUS_POSITION", "FOCUS_ABSOLUTE_POSITION", target);
        if (!QTest::qWaitFor([&] { return c->statesOf("ABS_FOCUS_POSITION", from).endsWith("Ok"); }, Never))
            return -1;
        return target;
    }

    qint32 freshAlpacaClientMoves(bool compensating)
    {
        AlpacaClient c(service->port(), 2);
        if (errorOf(c.put("connected", "Connected=true")) != 0)
            return -1;
        if (compensating && errorOf(c.put("tempcomp", "TempComp=false")) != 0)
            return -1;
        if (c.get("position")["Value"].toInt() != fx->sim.position())
            return -1;
        const qint32 target = fx->sim.position() + 200;
        if (errorOf(c.put("move", "Position=" + QByteArray::number(target))) != 0)
            return -1;
        if (!QTest::qWaitFor([&] { return !c.get("ismoving")["Value"].toBool(true); }, Never))
            return -1;
        return c.get("position")["Value"].toInt() == target ? target : -1;
    }

private slots:
    void cleanup()
    {
        indiService.reset();
        stopDriver();
    }

    // Calls run one after the other in the order they came: one that comes
    // while another pauses (a connect's handshake and settle wait) waits for
    // it to end.  A Halt does not wait its turn.
    void callsRunInTheOrderTheyCame()
    {
        start({});
        AlpacaClient connecting(service->port(), 1);
        AlpacaClient reading(service->port(), 2);
        AlpacaClient halting(service->port(), 3);
        QStringList answered;
        for (auto [client, name] : {std::pair{&connecting, "connect"}, {&reading, "maxstep"}, {&halting, "halt"}})
            QObject::connect(&client->socket(), &QTcpSocket::readyRead, [&answered, name = QString::fromLatin1(name)] {
                if (!answered.contains(name))
                    answered << name;
            });
        QTimer watch;
        QElapsedTimer sinceMaxStep;
        onceDuringPause(
            watch, [this] { return fx->s.connecting; },
            [&] {
                reading.sendGet("maxstep");
                sinceMaxStep.start();
                // Well after the other call came, still inside the connect.
                onceDuringPause(
                    watch, [&] { return sinceMaxStep.elapsed() > 200 && fx->s.connecting; },
                    [&] { halting.send("halt"); });
            });
        connecting.send("connected", "Connected=true");

        QCOMPARE(errorOf(connecting.answer()), 0);
        QCOMPARE(errorOf(reading.answer()), 0);
        // Not connected: refused, and at once.
        QCOMPARE(errorOf(halting.answer()), 0x407);
        QCOMPARE(answered, (QStringList{"halt", "connect", "maxstep"}));
        QCOMPARE(fx->sim.received().count('\x06'), 1);
    }

    // A client's Halt that comes while the driver waits for the status
    // reply of a running move is taken as soon as the reply is in: the next
    // command on the wire is the stop, not the rest of the move's round.
    // Between two commands of a long move the position comes before the
    // status; in the final wait it comes after.
    void haltDuringAnExchangeIsTakenBeforeTheNextRound_data()
    {
        // clang-format off
        QTest::addColumn<int>("target");
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("between two commands") << 3000 << QByteArray(":F10999#");
        QTest::newRow("in the final wait") << 900 << QByteArray(":F10900#");
        // clang-format on
    }

    void haltDuringAnExchangeIsTakenBeforeTheNextRound()
    {
        QFETCH(int, target);
        QFETCH(QByteArray, command);
        start({QStringLiteral("--speed"), QStringLiteral("10")});
        AlpacaClient mover(service->port(), 1);
        QCOMPARE(errorOf(mover.put("connected", "Connected=true")), 0);
        fx->sim.clearReceived();
        // Every reply comes late, so the halt surely arrives inside one.
        fx->sim.setDelay(40);
        const std::unique_ptr<QThread> halter(
            QThread::create([port = service->port()] { test::BlockingAlpacaClient(port, 1).put("halt"); }));
        qsizetype marked = -1;
        bool askedInExchange = false;
        QTimer hook;
        hook.setInterval(0);
        QObject::connect(&hook, &QTimer::timeout, [&] {
            if (marked >= 0 || !DeviceExchangeScope::active() || !moveUnderWay(fx->s))
                return;
            // A status query after the motor was seen running.
            const QByteArrayList commands = fx->receivedCommands();
            const qsizetype sent = commands.indexOf(command);
            if (sent < 0 || commands.last() != "S" || commands.indexOf(":RP", sent) < 0)
                return;
            // The status query is out and its reply not yet in: the halt
            // comes now, from the client's own thread, while the driver's
            // thread waits (it serves nothing meanwhile).
            marked = commands.size();
            halter->start();
            QDeadlineTimer bound(5000);
            while (!haltPending(fx->s) && !bound.hasExpired())
                QThread::msleep(1);
            askedInExchange = haltPending(fx->s) && DeviceExchangeScope::active();
        });
        hook.start();

        QCOMPARE(errorOf(mover.put("move", "Position=" + QByteArray::number(target))), 0);
        QVERIFY(QTest::qWaitFor([&] { return !mover.get("ismoving")["Value"].toBool(true); }, Never));
        hook.stop();
        halter->wait();
        fx->sim.setDelay(0);

        QVERIFY(marked > 0);
        QVERIFY(askedInExchange);
        const QByteArrayList commands = fx->receivedCommands();
        QVERIFY2(commands.value(marked).startsWith(":F1") && commands.value(marked).endsWith("001#"),
                 commands.mid(marked - 1, 4).join(' ').constData());
        QVERIFY(fx->sim.position() < std::min(target, 999));
        QCOMPARE(commands.count(command), 1);
        QCOMPARE(mover.get("position")["Value"].toInt(), fx->sim.position());
    }

    // A compensation switched on while a move runs answers at once: the
    // fresh average is the cycle's to take, once the device has settled,
    // with the client's calls served around it.
    void compensationSwitchDoesNotHoldTheCall()
    {
        start({QStringLiteral("--speed"), QStringLiteral("10")});
        AlpacaClient mover(service->port(), 1);
        AlpacaClient switcher(service->port(), 2);
        QCOMPARE(errorOf(mover.put("connected", "Connected=true")), 0);
        QCOMPARE(errorOf(switcher.put("connected", "Connected=true")), 0);
        QTimer watch;
        bool pendingAtAnswer = false;
        bool movingAtAnswer = false;
        onceDuringPause(
            watch, [this] { return moveUnderWay(fx->s); },
            [&] {
                switcher.send("tempcomp", "TempComp=true");
                QObject::connect(&switcher.socket(), &QTcpSocket::readyRead, [&] {
                    pendingAtAnswer = fx->s.freshTemperaturePending;
                    movingAtAnswer = fx->s.motionUnderWay;
                });
            });
        QCOMPARE(errorOf(mover.put("move", "Position=400")), 0);
        QVERIFY(QTest::qWaitFor([&] { return !watch.isActive(); }, Never));
        QCOMPARE(errorOf(switcher.answer()), 0);
        QVERIFY(movingAtAnswer);
        QVERIFY(pendingAtAnswer);
        // The cycle takes the reading later on.
        QVERIFY(QTest::qWaitFor([this] { return !fx->s.freshTemperaturePending; }, Never));
        QVERIFY(fx->s.g_bAllowTempComp);
    }

    // A read answered from the state board hands the driver's thread
    // nothing while the traffic window is closed; once it is open, the
    // read's lines are written in the order the reads came.
    void readsHandOverOnlyWhatTheLogShows()
    {
        start({});
        AlpacaClient client(service->port(), 1);
        QCOMPARE(errorOf(client.put("connected", "Connected=true")), 0);
        const auto readAway = [port = service->port()](int reads) {
            // The driver's thread is held meanwhile: nothing it would take
            // over is taken before the test looks.
            const std::unique_ptr<QThread> reader(QThread::create([port, reads] {
                test::BlockingAlpacaClient c(port, 1);
                for (int i = 0; i < reads; ++i)
                    c.get("position");
            }));
            reader->start();
            reader->wait();
        };
        readAway(20);
        QVERIFY(fx->s.handedOverNotes.take().empty());

        fx->openTraffic(false);
        trafficWindowOf(fx->s)->chkOther->setChecked(true);
        QTest::qWait(20); // a round of events publishes the ticked box
        readAway(5);
        QVERIFY(QTest::qWaitFor([this] { return fx->traffic().count(QStringLiteral("Position: ")) == 5; }, Never));
        QCOMPARE(fx->traffic().count(QStringLiteral("Position: ") + QString::number(fx->s.g_lPosition)), 5);
    }

    // Whatever a client was doing when it went, the driver goes on: it
    // counts its clients right, knows where the focuser is, and serves the
    // next client.  (An object released under its own call would crash
    // here, at once under AddressSanitizer.)
    void aClientGoesAwayWhileItsCallPauses_data()
    {
        // clang-format off
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("during");
        QTest::addColumn<bool>("silentDevice");
        // What the leaver leaves behind: its object (an Alpaca ClientID
        // never says it has gone for good), its connection to the link, and
        // the compensation it switched on.
        QTest::addColumn<int>("objects");
        QTest::addColumn<int>("connected");
        QTest::addColumn<bool>("compensating");

        QTest::newRow("INDI socket closed during CONNECT") << "indi" << "connect" << false << 0 << 0 << false;
        QTest::newRow("INDI socket closed while its CONNECT waits for another client's")
            << "indi" << "another's connect" << false << 1 << 1 << false;
        QTest::newRow("INDI socket closed while its CONNECT waits for the operator's")
            << "indi" << "the operator's connect" << false << 0 << 0 << false;
        QTest::newRow("INDI socket closed during TEMP_COMPENSATION On")
            << "indi" << "tempcomp" << false << 0 << 0 << true;
        QTest::newRow("INDI socket closed during a move") << "indi" << "move" << false << 0 << 0 << false;
        QTest::newRow("Alpaca connection closed during Connected=true to a silent device")
            << "alpaca" << "connect" << true << 1 << 0 << false;
        QTest::newRow("Alpaca connection closed during a move") << "alpaca" << "move" << false << 1 << 1 << false;
        // clang-format on
    }
    void aClientGoesAwayWhileItsCallPauses()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, during);
        QFETCH(bool, silentDevice);
        QFETCH(int, objects);
        QFETCH(int, connected);
        QFETCH(bool, compensating);

        start({});
        if (silentDevice)
            fx->sim.setSilent(true);
        QTimer watch;
        if (protocol == "indi")
            leaveIndi(during, watch);
        else
            leaveAlpaca(during, watch);
        if (QTest::currentTestFailed())
            return;
        waitForRest();
        if (silentDevice)
            fx->sim.setSilent(false);

        // The leaver's release has come through, and nothing more goes.
        QVERIFY2(QTest::qWaitFor([&] { return host->liveObjects() == std::size_t(objects); }, Never),
                 qPrintable(QString::number(host->liveObjects())));
        QTest::qWait(100);
        QCOMPARE(host->liveObjects(), std::size_t(objects));
        QCOMPARE(fx->s.connectedClients, connected);
        QCOMPARE(fx->s.g_bLinked, connected > 0);
        QCOMPARE(fx->s.g_bAllowTempComp, compensating);
        // The driver knows where the focuser is, as long as it has the link
        // to ask; a fresh connect asks again.
        QCOMPARE(fx->s.g_oSerial->IsConnected(), !silentDevice);
        if (!silentDevice) {
            QCOMPARE(fx->s.g_lPosition, fx->sim.position());
            QCOMPARE(gateway->snapshot().position, fx->sim.position());
        }

        const qint32 reached =
            protocol == "indi" ? freshIndiClientMoves(compensating) : freshAlpacaClientMoves(compensating);
        QVERIFY(reached >= 0);
        QCOMPARE(fx->sim.position(), reached);
        QCOMPARE(fx->s.g_lPosition, reached);
        QCOMPARE(host->liveObjects(), std::size_t(objects + 1));
        QCOMPARE(fx->s.connectedClients, connected + 1);
    }
};

QTEST_MAIN(tst_ClientGateway)
#include "tst_ClientGateway.moc"
