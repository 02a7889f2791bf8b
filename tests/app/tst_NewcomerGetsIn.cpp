// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/AlpacaService.h"
#include "alpaca/AlpacaSettings.h"
#include "ascom/ClientHost.h"
#include "indi/IndiService.h"
#include "support/AlpacaFixture.h"
#include "support/KeepAliveLoad.h"
#include "support/RawHttp.h"
#include "support/RawIndiClient.h"

#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

using namespace kelto;

namespace {

constexpr int Never = 30000;
constexpr qint32 Target = 15000;
const QByteArray Api = "/api/v1/focuser/0/";

const QByteArray IndiAbort = "<newSwitchVector device='ZEPRA KELTO' name='FOCUS_ABORT_MOTION'><oneSwitch "
                             "name='ABORT'>On</oneSwitch></newSwitchVector>";

// The fresh client, sent off from a timer while the move holds the driver's
// thread: it writes its requests at once and collects what comes back.
class Newcomer {
public:
    Newcomer(quint16 port, const QByteArray &request)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_in += m_socket.readAll(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.write(request);
    }
    const QByteArray &received() const { return m_in; }

private:
    QTcpSocket m_socket;
    QByteArray m_in;
};

constexpr int NewcomerId = 4242;

// The Halt, answered without an error.
bool alpacaServed(QByteArray in)
{
    test::HttpAnswer a;
    return test::takeHttpAnswer(in, a) && a.status == 200 && a.json()["ErrorNumber"].toInt(-1) == 0;
}

bool indiServed(const QByteArray &in)
{
    return in.contains("<setSwitchVector device=\"ZEPRA KELTO\" name=\"FOCUS_ABORT_MOTION\" state=\"Ok\"");
}

} // namespace

// However the places are held (clients that stay quiet or never read,
// connections that poll, ClientIDs one computer has connected, a storm of
// clients), a client that comes fresh during a move gets its Halt or abort
// through, and the motor stops short of the target.
class tst_NewcomerGetsIn : public QObject, test::AlpacaFixtureHolder {
    Q_OBJECT

private slots:
    void cleanup() { stopDriver(); }

    void newcomerGetsIn_data()
    {
        // clang-format off
        QTest::addColumn<QString>("crowd");
        QTest::addColumn<bool>("indi"); // the newcomer aborts over INDI, else halts over Alpaca

        QTest::newRow("16 quiet INDI clients") << "quiet INDI" << true;
        QTest::newRow("16 deaf INDI clients") << "deaf INDI" << true;
        QTest::newRow("64 polling Alpaca connections") << "polling" << false;
        QTest::newRow("64 connected ClientIDs of one peer") << "ClientIDs" << false;
        QTest::newRow("a 256-client storm") << "storm" << false;
        // clang-format on
    }
    void newcomerGetsIn()
    {
        QFETCH(QString, crowd);
        QFETCH(bool, indi);
        const QHostAddress lan = test::nonLoopbackAddress();
        if (crowd == "ClientIDs" && lan.isNull())
            QSKIP("this machine has no address but loopback to be a network peer from");

        alpaca::AlpacaSettings network = test::loopbackNetwork();
        if (crowd == "ClientIDs")
            network.bindAddress = QHostAddress(QHostAddress::AnyIPv4);
        startDriver({"--speed", "20"}, true, {}, network);
        startIndi();

        // The mover's connection is made before the crowd comes, and so is
        // the newcomer's Connected where the crowd holds the connections.
        test::RawHttpConnection mover(service->port());
        const auto connectClient = [&](test::RawHttpConnection &c, int id) {
            return c.raw(test::formPut(Api + "connected", "Connected=true&ClientID=" + QByteArray::number(id)), Never)
                .json()["ErrorNumber"]
                .toInt(-1);
        };
        QCOMPARE(connectClient(mover, 1), 0);
        if (!indi && crowd != "ClientIDs") {
            test::RawHttpConnection early(service->port());
            QCOMPARE(connectClient(early, NewcomerId), 0);
        }

        std::vector<std::unique_ptr<test::RawIndiClient>> indiCrowd;
        std::unique_ptr<test::KeepAliveLoad> load;
        test::LoadOptions options;
        options.port = service->port();
        options.retryMs = 20;
        if (crowd == "quiet INDI" || crowd == "deaf INDI") {
            for (int i = 0; i < indi::IndiLimits{}.maxConnections; ++i) {
                indiCrowd.push_back(std::make_unique<test::RawIndiClient>(indiService->port()));
                test::RawIndiClient &c = *indiCrowd.back();
                if (crowd == "deaf INDI")
                    test::makeDeaf(c, 1);
                else
                    QVERIFY(c.exchange("<getProperties version='1.7'/>").contains("FOCUS_ABORT_MOTION"));
            }
            QTRY_COMPARE(indiService->openConnections(), indi::IndiLimits{}.maxConnections);
        } else if (crowd == "ClientIDs") {
            test::RawHttpConnection peer(service->port(), lan, lan);
            for (int id = 100; id < 164; ++id)
                connectClient(peer, id);
            // A client from elsewhere connects all the same.
            test::RawHttpConnection fresh(service->port());
            QCOMPARE(connectClient(fresh, NewcomerId), 0);
        } else {
            options.clients = crowd == "storm" ? 256 : 64;
            options.pauseMs = crowd == "storm" ? 0 : 100;
            // Two cores may be all there is.
            options.threads = 2;
            load = std::make_unique<test::KeepAliveLoad>(options);
            load->start();
            QTRY_COMPARE(service->openConnections(), alpaca::ConnectionLimits{}.maxConnections);
        }

        // Once the move runs it holds the driver's thread, and everything
        // else runs in its pauses: the newcomer is sent from a timer as soon
        // as the motor turns.
        std::unique_ptr<Newcomer> newcomer;
        QTimer launcher;
        QObject::connect(&launcher, &QTimer::timeout, [&] {
            if (!newcomer && fx->sim.moving())
                newcomer = indi ? std::make_unique<Newcomer>(indiService->port(), IndiAbort)
                                : std::make_unique<Newcomer>(
                                      service->port(),
                                      test::formPut(Api + "halt", "ClientID=" + QByteArray::number(NewcomerId)));
        });
        launcher.start(5);
        const QByteArray move = "Position=" + QByteArray::number(Target) + "&ClientID=1";
        QCOMPARE(mover.raw(test::formPut(Api + "move", move), Never).json()["ErrorNumber"].toInt(-1), 0);
        const auto served = [&] {
            return newcomer && (indi ? indiServed(newcomer->received()) : alpacaServed(newcomer->received()));
        };
        const bool answered = QTest::qWaitFor(served, Never);
        launcher.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!fx->sim.moving(), 10000);
        test::LoadFigures figures;
        if (load)
            figures = load->stop();
        indiCrowd.clear();
        QVERIFY2(answered, newcomer ? newcomer->received().left(2000).constData() : "the motor never turned");
        if (load)
            QVERIFY(figures.answers > 0);

        // The crowd's connections may not all be seen closed yet: a read
        // refused meanwhile is tried again on a connection of its own.
        const auto read = [&](const char *member) {
            return test::RawHttpConnection(service->port()).get(Api + member + "?ClientID=1").json()["Value"];
        };
        QTRY_VERIFY(!read("ismoving").toBool(true));
        const int stopped = read("position").toInt(-1);
        QVERIFY2(stopped < Target, qPrintable(QString::number(stopped)));
        QCOMPARE(fx->sim.position(), stopped);
    }
};

QTEST_MAIN(tst_NewcomerGetsIn)
#include "tst_NewcomerGetsIn.moc"
