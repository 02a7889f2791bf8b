// SPDX-License-Identifier: GPL-3.0-or-later
#include "ascom/ClientGateway.h"
#include "ascom/ClientHost.h"
#include "core/DriverState.h"
#include "core/SerialPort.h"
#include "indi/IndiService.h"
#include "indi/IndiSettings.h"
#include "support/AlpacaFixture.h"
#include "support/RawHttp.h"
#include "support/RawIndiClient.h"

#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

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
    // The answer to what was sent.
    QJsonObject answer() { return m_connection.raw({}).json(); }
    // The client is gone at once, whatever it was waiting for.
    void vanish() { m_connection.socket().abort(); }

private:
    QByteArray ids() { return "&ClientID=" + QByteArray::number(m_id) + "&ClientTransactionID=" + QByteArray::number(++m_tx); }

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
            onceDuringPause(watch, [this] { return fx->s.connecting; }, vanish);
            leaver->setSwitch("CONNECTION", "CONNECT");
        } else if (during == "another's connect") {
            // Its connect waits for the one an Alpaca client started.
            AlpacaClient other(service->port(), 7);
            onceDuringPause(watch, [this] { return fx->s.connecting; }, [this, leaver, &watch, vanish] {
                leaver->setSwitch("CONNECTION", "CONNECT");
                leaver->socket().flush();
                onceDuringPause(watch, [this] { return !fx->s.connectWaiters.empty(); }, vanish);
            });
            other.send("connected", "Connected=true");
            QCOMPARE(errorOf(other.answer()), 0);
        } else {
            QVERIFY(indiSwitch(*leaver, "CONNECTION", "CONNECT"));
            if (during == "move") {
                onceDuringPause(watch, [this] { return moveUnderWay(fx->s); }, vanish);
            } else {
                // Switched on during the move, the compensation waits for a
                // fresh reading in its own call; the client leaves then.
                onceDuringPause(watch, [this] { return moveUnderWay(fx->s); }, [this, leaver, &watch, vanish] {
                    leaver->setSwitch("TEMP_COMPENSATION", "INDI_ENABLED");
                    leaver->socket().flush();
                    onceDuringPause(watch, [this] { return fx->s.g_bTempComp; }, vanish);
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
        onceDuringPause(watch, [this] { return moveUnderWay(fx->s); }, [&leaver] { leaver.vanish(); });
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

    // Whatever a client was doing when it went, the driver goes on: it
    // counts its clients right, knows where the focuser is, and serves the
    // next client.  (An object released under its own call would crash
    // here, at once under AddressSanitizer.)
    void aClientGoesAwayWhileItsCallPauses_data()
    {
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
        QTest::newRow("INDI socket closed during TEMP_COMPENSATION On")
            << "indi" << "tempcomp" << false << 0 << 0 << true;
        QTest::newRow("INDI socket closed during a move") << "indi" << "move" << false << 0 << 0 << false;
        QTest::newRow("Alpaca connection closed during Connected=true to a silent device")
            << "alpaca" << "connect" << true << 1 << 0 << false;
        QTest::newRow("Alpaca connection closed during a move") << "alpaca" << "move" << false << 1 << 1 << false;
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

        const qint32 reached = protocol == "indi" ? freshIndiClientMoves(compensating)
                                                  : freshAlpacaClientMoves(compensating);
        QVERIFY(reached >= 0);
        QCOMPARE(fx->sim.position(), reached);
        QCOMPARE(fx->s.g_lPosition, reached);
        QCOMPARE(host->liveObjects(), std::size_t(objects + 1));
        QCOMPARE(fx->s.connectedClients, connected + 1);
    }
};

QTEST_MAIN(tst_ClientGateway)
#include "tst_ClientGateway.moc"
