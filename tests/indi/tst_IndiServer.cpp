#include "ascom/ClientHost.h"
#include "core/DriverState.h"
#include "indi/IndiServer.h"
#include "indi/IndiService.h"
#include "indi/IndiSettings.h"
#include "support/DriverFixture.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

using namespace kelto;

namespace {

constexpr int Never = 30000;

// A raw INDI connection on loopback, for what no well-behaved client sends.
class RawClient {
public:
    explicit RawClient(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        if (!m_socket.waitForConnected(Never))
            qWarning("no connection");
    }

    // Sends the bytes and a ping after them; what came back up to the ping's
    // answer, or up to the end of the connection.
    QByteArray exchange(const QByteArray &bytes)
    {
        m_socket.write(bytes + "<pingRequest uid='end'/>");
        if (!QTest::qWaitFor([&] { return received().contains("<pingReply uid=\"end\"/>") || closed(); }, Never))
            qWarning("no answer to the ping");
        return received();
    }
    QByteArray received()
    {
        m_in += m_socket.readAll();
        return m_in;
    }
    bool closed() { return m_socket.state() == QAbstractSocket::UnconnectedState; }
    QTcpSocket &socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    QByteArray m_in;
};

} // namespace

// The INDI server on loopback with the driver behind it: bad input, its
// limits, and where it listens.
class tst_IndiServer : public QObject {
    Q_OBJECT

    std::unique_ptr<test::DriverFixture> fx;
    std::unique_ptr<ClientHost> host;
    std::unique_ptr<indi::IndiService> service;

    void startService()
    {
        service = std::make_unique<indi::IndiService>(fx->s, *host);
        indi::IndiSettings settings;
        settings.port = 0;
        QVERIFY(service->start(settings));
    }

private slots:
    void init()
    {
        fx = std::make_unique<test::DriverFixture>();
        host = std::make_unique<ClientHost>(fx->s);
        startService();
    }
    void cleanup()
    {
        service.reset();
        host.reset();
        fx.reset();
    }

    // Input that cannot be acted on gets a message or nothing, and changes
    // nothing in the driver; input that is not XML the stream can take
    // closes that connection after saying why.
    void badInput_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("message"); // part of the message, "" for none
        QTest::addColumn<bool>("closes");

        QTest::newRow("another device")
            << QByteArray("<newSwitchVector device='OTHER' name='CONNECTION'><oneSwitch name='CONNECT'>On"
                          "</oneSwitch></newSwitchVector>")
            << "" << false;
        QTest::newRow("not a request") << QByteArray("<hello to='you'/><setNumberVector device='ZEPRA KELTO'/>") << ""
                                       << false;
        QTest::newRow("properties of another device")
            << QByteArray("<getProperties version='1.7' device='OTHER'/>") << "" << false;
        QTest::newRow("unknown property")
            << QByteArray("<newNumberVector device='ZEPRA KELTO' name='FOCUS_SPEED'><oneNumber name='X'>1"
                          "</oneNumber></newNumberVector>")
            << "ZEPRA KELTO has no property \"FOCUS_SPEED\"" << false;
        QTest::newRow("move while disconnected")
            << QByteArray("<newNumberVector device='ZEPRA KELTO' name='ABS_FOCUS_POSITION'><oneNumber "
                          "name='FOCUS_ABSOLUTE_POSITION'>100</oneNumber></newNumberVector>")
            << "ABS_FOCUS_POSITION is not available now: the focuser is not connected" << false;
        QTest::newRow("read-only")
            << QByteArray("<newTextVector device='ZEPRA KELTO' name='DRIVER_INFO'><oneText name='DRIVER_NAME'>x"
                          "</oneText></newTextVector>")
            << "DRIVER_INFO is read-only" << false;
        QTest::newRow("neither On nor Off")
            << QByteArray("<newSwitchVector device='ZEPRA KELTO' name='CONNECTION'><oneSwitch name='CONNECT'>yes"
                          "</oneSwitch></newSwitchVector>")
            << "CONNECTION.CONNECT: \"yes\" is neither On nor Off" << false;
        QTest::newRow("both On")
            << QByteArray("<newSwitchVector device='ZEPRA KELTO' name='CONNECTION'><oneSwitch name='CONNECT'>On"
                          "</oneSwitch><oneSwitch name='DISCONNECT'>On</oneSwitch></newSwitchVector>")
            << "CONNECTION: only one switch may be On" << false;
        QTest::newRow("malformed") << QByteArray("<getProperties></newSwitchVector>") << "Closing this connection"
                                   << true;
        QTest::newRow("oversized") << (QByteArray("<getProperties device='") + QByteArray(100000, 'x'))
                                   << "longer than 65536" << true;
        QTest::newRow("too deep") << QByteArray("<a>").repeated(20) << "nested deeper than 8" << true;
        QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfe garbage", 12) << "Closing this connection" << true;
    }
    void badInput()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, message);
        QFETCH(bool, closes);

        RawClient c(service->port());
        const QString got = QString::fromUtf8(c.exchange(input));
        if (message.isEmpty())
            QVERIFY2(!got.contains("<message"), qPrintable(got));
        else
            QVERIFY2(got.contains("<message device=\"ZEPRA KELTO\"") && got.contains(message.toHtmlEscaped()),
                     qPrintable(got));
        if (closes) {
            QVERIFY(QTest::qWaitFor([&] { return c.closed(); }, Never));
            QVERIFY(QTest::qWaitFor([&] { return service->openConnections() == 0; }, Never));
        } else {
            QVERIFY2(got.contains("<pingReply uid=\"end\"/>"), qPrintable(got));
            QVERIFY(!c.closed());
        }
        QVERIFY(!fx->s.g_bLinked);
        QCOMPARE(host->liveObjects(), std::size_t(0));

        // The next client is served as ever.
        RawClient next(service->port());
        QVERIFY(next.exchange("<getProperties version='1.7'/>").contains("name=\"CONNECTION\""));
    }

    void atMostSixteenClients()
    {
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < indi::IndiServer::MaxConnections; ++i) {
            clients.push_back(std::make_unique<RawClient>(service->port()));
            QVERIFY(clients.back()->exchange("<getProperties version='1.7'/>").contains("name=\"DRIVER_INFO\""));
        }
        RawClient extra(service->port());
        QVERIFY(QTest::qWaitFor([&] { return extra.closed(); }, Never));
        QVERIFY(QString::fromUtf8(extra.received()).contains("Too many INDI clients: at most 16 are served at a time"));
        QCOMPARE(service->openConnections(), indi::IndiServer::MaxConnections);

        clients.front().reset();
        QVERIFY(QTest::qWaitFor([&] { return service->openConnections() < indi::IndiServer::MaxConnections; }, Never));
        RawClient late(service->port());
        QVERIFY(late.exchange("<getProperties version='1.7'/>").contains("name=\"DRIVER_INFO\""));
    }

    // A client that asks and asks but never reads is cut off instead of
    // having the answers pile up in the driver.
    void aClientThatDoesNotReadIsClosed()
    {
        RawClient c(service->port());
        c.socket().setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        QVERIFY(c.exchange("<getProperties version='1.7'/>").contains("name=\"CONNECTION\""));
        QCOMPARE(service->openConnections(), 1);
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression("^INDI client at 127\\.0\\.0\\.1 port [0-9]+ closed: it does not "
                                                "read what it is sent$"));
        // From now on the client takes nothing off the wire.
        c.socket().setReadBufferSize(1);
        c.received();
        const QByteArray ask = QByteArray("<getProperties version='1.7'/>").repeated(100);
        for (int i = 0; i < 2000 && service->openConnections() > 0; ++i) {
            c.socket().write(ask);
            QTest::qWait(2);
        }
        QVERIFY(QTest::qWaitFor([&] { return service->openConnections() == 0; }, Never));
        RawClient next(service->port());
        QVERIFY(next.exchange("<getProperties version='1.7'/>").contains("name=\"CONNECTION\""));
    }

    // A port that cannot be bound is logged and costs only this interface;
    // so does switching it off.
    void whereItListens()
    {
        service.reset();
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        indi::IndiSettings settings;
        settings.port = taken.serverPort();
        service = std::make_unique<indi::IndiService>(fx->s, *host);
        QTest::ignoreMessage(
            QtCriticalMsg,
            QRegularExpression(
                QStringLiteral("^INDI interface could not listen on 127\\.0\\.0\\.1 port %1: ").arg(settings.port)));
        QVERIFY(!service->start(settings));
        QCOMPARE(service->port(), quint16(0));

        settings.enabled = false;
        QTest::ignoreMessage(QtInfoMsg, "INDI interface switched off in the settings");
        QVERIFY(!service->start(settings));

        settings.enabled = true;
        settings.port = 0;
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression("^INDI interface listening on 127\\.0\\.0\\.1:[1-9][0-9]*$"));
        QVERIFY(service->start(settings));
        RawClient c(service->port());
        QVERIFY(c.exchange("<getProperties version='1.7'/>").contains("name=\"CONNECTION\""));
    }
};

QTEST_MAIN(tst_IndiServer)
#include "tst_IndiServer.moc"
