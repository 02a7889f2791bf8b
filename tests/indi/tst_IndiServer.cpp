// SPDX-License-Identifier: GPL-3.0-or-later
#include "ascom/ClientGateway.h"
#include "ascom/ClientHost.h"
#include "core/DriverState.h"
#include "indi/Admission.h"
#include "indi/IndiServer.h"
#include "indi/IndiService.h"
#include "indi/IndiSettings.h"
#include "support/DriverFixture.h"
#include "support/LogLines.h"
#include "support/RawIndiClient.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <chrono>
#include <memory>
#include <vector>

using namespace kelto;
using namespace std::chrono_literals;

namespace {

constexpr int Never = 30000;
const QByteArray GetProperties = "<getProperties version='1.7'/>";

using RawClient = test::RawIndiClient;

using Holders = std::vector<std::unique_ptr<RawClient>>;

// Connections that hold places: "silent" ones send nothing, "trickling"
// ones part of an element, "listening" ones have asked for the properties
// and say nothing more.
Holders holders(quint16 port, const QString &kind, int count)
{
    Holders held;
    for (int i = 0; i < count; ++i) {
        held.push_back(std::make_unique<RawClient>(port));
        if (kind == "trickling") {
            held.back()->socket().write("<getProperties vers");
            held.back()->socket().flush();
        } else if (kind == "listening" && !held.back()->exchange(GetProperties).contains("name=\"DRIVER_INFO\"")) {
            qWarning("a listener was not answered");
        }
    }
    return held;
}

int closedCount(const Holders &held)
{
    return int(std::count_if(held.begin(), held.end(), [](const auto &c) { return c->closed(); }));
}

// "... (12 more like it since the last such line)": the lines one log line
// stands for.
int linesStoodFor(const QStringList &lines)
{
    static const QRegularExpression more(" \\(([0-9]+) more like it since the last such line\\)$");
    int n = 0;
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = more.match(line);
        n += 1 + (m.hasMatch() ? m.captured(1).toInt() : 0);
    }
    return n;
}

} // namespace

// The INDI server on loopback with the driver behind it: bad input, its
// limits, and where it listens.
class tst_IndiServer : public QObject {
    Q_OBJECT

    std::unique_ptr<test::DriverFixture> fx;
    std::unique_ptr<ClientHost> host;
    std::unique_ptr<ClientGateway> gateway;
    std::unique_ptr<indi::IndiService> service;

    void startService(const indi::IndiLimits &limits = {})
    {
        service.reset();
        service = std::make_unique<indi::IndiService>(*gateway);
        service->setConnectionLimits(limits);
        indi::IndiSettings settings;
        settings.port = 0;
        QVERIFY(service->start(settings));
    }

private slots:
    void init()
    {
        fx = std::make_unique<test::DriverFixture>();
        host = std::make_unique<ClientHost>(fx->s);
        gateway = std::make_unique<ClientGateway>(fx->s, *host);
        startService();
    }
    void cleanup()
    {
        service.reset();
        gateway.reset();
        host.reset();
        fx.reset();
    }

    // Input that cannot be acted on gets a message or nothing, and changes
    // nothing in the driver; input that is not XML the stream can take
    // closes that connection after saying why.
    void badInput_data()
    {
        // clang-format off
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
        // A web page's text/plain POST: the element in its body is never acted on.
        const QByteArray connect = "<newSwitchVector device='ZEPRA KELTO' name='CONNECTION'><oneSwitch "
                                   "name='CONNECT'>On</oneSwitch></newSwitchVector>";
        QTest::newRow("an HTTP request")
            << "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: " +
                   QByteArray::number(connect.size()) + "\r\n\r\n" + connect
            << "text outside an element" << true;
        // clang-format on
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
        const int places = indi::IndiLimits{}.maxConnections;
        for (int i = 0; i < places; ++i) {
            clients.push_back(std::make_unique<RawClient>(service->port()));
            QVERIFY(clients.back()->exchange("<getProperties version='1.7'/>").contains("name=\"DRIVER_INFO\""));
        }
        RawClient extra(service->port());
        QVERIFY(QTest::qWaitFor([&] { return extra.closed(); }, Never));
        QVERIFY(QString::fromUtf8(extra.received()).contains("Too many INDI clients: at most 16 are served at a time"));
        QCOMPARE(service->openConnections(), places);

        clients.front().reset();
        QVERIFY(QTest::qWaitFor([&] { return service->openConnections() < places; }, Never));
        RawClient late(service->port());
        QVERIFY(late.exchange("<getProperties version='1.7'/>").contains("name=\"DRIVER_INFO\""));
    }

    void roomForANewClient_data()
    {
        // clang-format off
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("withinTime"); // the holders are within their grace, or not yet quiet long
        QTest::addColumn<int>("closes"); // the holder closed for the newcomer, -1 for none
        QTest::addColumn<QString>("why"); // what it is told, and the log

        const QString sentNothing = "it sent nothing to act on, and a new client needed its place";
        QTest::newRow("silent connections") << "silent" << false << 0 << sentNothing;
        QTest::newRow("trickling connections") << "trickling" << false << 0 << sentNothing;
        QTest::newRow("one silent among listeners") << "one silent" << false << 15 << sentNothing;
        QTest::newRow("quiet listeners") << "listening" << false << 0
                                         << "it has sent nothing for the longest while, and a new client needed its "
                                            "place";
        QTest::newRow("one that reads nothing among listeners")
            << "one deaf" << true << 15 << "it does not read what it is sent, and a new client needed its place";
        QTest::newRow("listeners not quiet for long") << "listening" << true << -1 << "";
        QTest::newRow("silent within their grace") << "silent" << true << -1 << "";
        // clang-format on
    }

    // Every place taken: a new client is served all the same, the
    // connection that has sent nothing for longest making room (past its
    // grace), failing that one that reads nothing of what it is sent,
    // failing that the one quiet longest (once quiet for a while).  With
    // none, the newcomer, from this machine, is a visitor: it may look,
    // and is then told there is no place and closed.
    void roomForANewClient()
    {
        QFETCH(QString, kind);
        QFETCH(bool, withinTime);
        QFETCH(int, closes);
        QFETCH(QString, why);
        indi::IndiLimits limits;
        limits.roomGrace = withinTime ? 60s : 0ms;
        limits.quietBeforeRoom = withinTime ? 60s : 0ms;
        limits.pilingOutput = 16 * 1024;
        limits.visit = 300ms;
        startService(limits);
        const int places = limits.maxConnections;
        Holders held;
        if (kind == "one silent" || kind == "one deaf") {
            held = holders(service->port(), "listening", places - 1);
            held.push_back(std::make_unique<RawClient>(service->port()));
            if (kind == "one deaf")
                test::makeDeaf(*held.back(), limits.pilingOutput);
        } else {
            held = holders(service->port(), kind, places);
        }
        QVERIFY(QTest::qWaitFor([&] { return service->openConnections() == places; }, Never));

        if (closes < 0)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^INDI client at 127\\.0\\.0\\.1 port [0-9]+ refused: 16 clients "
                                                    "are connected$"));
        else
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^INDI client at 127\\.0\\.0\\.1 port [0-9]+ closed: " +
                                                               QRegularExpression::escape(why) + "$"));
        RawClient newcomer(service->port());
        const QString got = QString::fromUtf8(newcomer.exchange(GetProperties));
        QVERIFY2(got.contains("name=\"DRIVER_INFO\""), qPrintable(got));
        if (closes < 0) {
            QVERIFY(QTest::qWaitFor([&] { return newcomer.closed(); }, Never));
            const QString all = QString::fromUtf8(newcomer.received());
            QVERIFY2(all.contains("Too many INDI clients: at most 16 are served at a time"), qPrintable(all));
            QCOMPARE(closedCount(held), 0);
            // The listeners are still served.
            RawClient &listener = *held.front();
            listener.socket().write("<pingRequest uid='still'/>");
            QVERIFY(QTest::qWaitFor([&] { return listener.received().contains("<pingReply uid=\"still\"/>"); }, Never));
            QCOMPARE(service->openConnections(), places);
            return;
        }
        // One that reads nothing never sees its end; the log names it.
        if (kind != "one deaf") {
            QVERIFY(QTest::qWaitFor([&] { return held[closes]->closed(); }, Never));
            QVERIFY(QString::fromUtf8(held[closes]->received()).contains("Closing this connection: " + why));
            QCOMPARE(closedCount(held), 1);
        }
        QCOMPARE(service->openConnections(), places);
        // The newcomer has a place of its own: it stays.
        QTest::qWait(int(limits.visit.count()) + 100);
        QVERIFY(!newcomer.closed());
    }

    void aFloodIsLoggedOncePerInterval_data()
    {
        // clang-format off
        QTest::addColumn<QString>("holding");
        QTest::addColumn<QString>("line");

        QTest::newRow("refused") << "listening" << "refused: 16 clients are connected";
        QTest::newRow("closed to make room") << "silent" << "closed: it sent nothing to act on";
        // clang-format on
    }

    // A flood of connections the server turns away, or that push one
    // another out, writes a line per kind and interval, and the next line
    // counts the ones held back.
    void aFloodIsLoggedOncePerInterval()
    {
        QFETCH(QString, holding);
        QFETCH(QString, line);
        indi::IndiLimits limits;
        limits.roomGrace = 0ms;
        limits.logInterval = 1s;
        // Newcomers from this machine are visitors for no time at all.
        limits.visit = 0ms;
        startService(limits);
        Holders held = holders(service->port(), holding, limits.maxConnections);
        QVERIFY(QTest::qWaitFor([&] { return service->openConnections() == limits.maxConnections; }, Never));

        test::LogLines log(QRegularExpression::escape(line));
        constexpr int Flood = 30;
        QElapsedTimer flooding;
        flooding.start();
        Holders flood;
        for (int i = 0; i < Flood; ++i) {
            flood.push_back(std::make_unique<RawClient>(service->port()));
            // Taken in or turned away by now.
            QVERIFY(QTest::qWaitFor([&] { return closedCount(held) + closedCount(flood) == i + 1; }, Never));
        }
        const qint64 elapsed = flooding.elapsed();
        QTest::qWait(int(limits.logInterval.count()) + 100);
        flood.push_back(std::make_unique<RawClient>(service->port()));
        QVERIFY(QTest::qWaitFor([&] { return linesStoodFor(log.lines()) == Flood + 1; }, Never));

        const QStringList lines = log.lines();
        QVERIFY2(lines.size() <= elapsed / limits.logInterval.count() + 2, qPrintable(lines.join('\n')));
        QVERIFY2(lines.last().contains("more like it since the last such line"), qPrintable(lines.last()));
        QCOMPARE(service->openConnections(), limits.maxConnections);
    }

    // Who makes room for whom, with places on this machine and on the
    // network: a network peer is held to its share and makes room from its
    // own connections, programs on this machine share one address and have
    // no share.  Silent ones go first, then those that read nothing, then
    // the one quiet longest.
    void admission_data()
    {
        // clang-format off
        // "address kind age-in-seconds": kinds silent (no element yet),
        // spoke (an element just now), quiet (its last element as old as
        // the connection), deaf (spoke, and its output piles up unread).
        QTest::addColumn<QStringList>("held");
        QTest::addColumn<QString>("newcomer");
        QTest::addColumn<int>("evicts"); // -1 for none
        QTest::addColumn<bool>("admitted");
        QTest::addColumn<bool>("perAddress");

        const QString here = "127.0.0.1", a = "192.0.2.7", b = "198.51.100.3";
        QTest::newRow("a free place") << QStringList{here + " spoke 9", here + " silent 9", here + " silent 9"} << here
                                      << -1 << true << false;
        QTest::newRow("the one silent longest goes")
            << QStringList{here + " silent 5", here + " silent 9", here + " spoke 20", here + " silent 2"} << here << 1
            << true << false;
        QTest::newRow("clients that spoke lately stay")
            << QStringList{here + " spoke 9", here + " spoke 9", here + " spoke 9", "::1 quiet 3"} << here << -1
            << false << false;
        QTest::newRow("silent within their grace stay")
            << QStringList{here + " silent 0", here + " silent 0", here + " silent 0", here + " spoke 9"} << here << -1
            << false << false;
        QTest::newRow("the one quiet longest goes")
            << QStringList{here + " quiet 20", here + " spoke 90", here + " quiet 30", "::1 quiet 25"} << here << 2
            << true << false;
        QTest::newRow("one that reads nothing goes before one quiet")
            << QStringList{here + " quiet 90", here + " deaf 1", here + " spoke 9", here + " spoke 9"} << here << 1
            << true << false;
        QTest::newRow("one silent goes before one that reads nothing")
            << QStringList{here + " deaf 9", here + " silent 2", here + " spoke 9", here + " spoke 9"} << here << 1
            << true << false;
        QTest::newRow("a network peer makes room from its own")
            << QStringList{a + " silent 3", a + " silent 2", here + " silent 9"} << a << 0 << true << true;
        QTest::newRow("a network peer at its share, nothing to give")
            << QStringList{a + " spoke 9", a + " silent 0"} << a << -1 << false << true;
        QTest::newRow("a network peer quiet long at its share gives its own")
            << QStringList{here + " quiet 90", a + " spoke 9", a + " quiet 20"} << a << 2 << true << true;
        QTest::newRow("another network peer has its own share")
            << QStringList{a + " spoke 9", a + " spoke 9"} << b << -1 << true << false;
        QTest::newRow("programs on this machine have no share")
            << QStringList{here + " spoke 9", here + " spoke 9", here + " spoke 9"} << here << -1 << true << false;
        QTest::newRow("a network peer within its share, all places taken")
            << QStringList{here + " silent 9", here + " spoke 9", b + " silent 1", here + " spoke 9"} << a << 0
            << true << false;
        // clang-format on
    }
    void admission()
    {
        QFETCH(QStringList, held);
        QFETCH(QString, newcomer);
        QFETCH(int, evicts);
        QFETCH(bool, admitted);
        QFETCH(bool, perAddress);
        indi::IndiLimits limits;
        limits.maxConnections = 4;
        limits.maxPerRemotePeer = 2;
        limits.roomGrace = 1s;
        limits.quietBeforeRoom = 10s;
        limits.pilingOutput = 1000;
        const auto now = std::chrono::steady_clock::now();
        std::vector<indi::HeldPlace> places;
        for (const QString &place : held) {
            const QStringList f = place.split(' ');
            indi::HeldPlace p;
            p.peer = QHostAddress(f[0]);
            p.opened = now - std::chrono::seconds(f[2].toInt());
            p.spoke = f[1] != "silent";
            p.lastHeard = f[1] == "quiet" || f[1] == "silent" ? p.opened : now;
            p.unreadOutput = f[1] == "deaf" ? 5000 : 0;
            places.push_back(p);
        }
        const indi::Admission got = indi::admit(places, QHostAddress(newcomer), limits, now);
        QCOMPARE(got.admitted, admitted);
        QCOMPARE(got.evict ? int(*got.evict) : -1, evicts);
        QCOMPARE(got.perAddress, perAddress);
    }

    // A client whose computer goes without a word (power lost, a cable
    // pulled) is found: the server probes a connection that has gone quiet.
    // The kernel shows the probing timer on the server's side of it.
    void quietConnectionsAreProbed()
    {
        RawClient c(service->port());
        QVERIFY(c.exchange(GetProperties).contains("name=\"CONNECTION\""));
        const QString server = QStringLiteral("0100007F:%1").arg(service->port(), 4, 16, QLatin1Char('0')).toUpper();
        const QString client =
            QStringLiteral("0100007F:%1").arg(c.socket().localPort(), 4, 16, QLatin1Char('0')).toUpper();
        QFile table(QStringLiteral("/proc/net/tcp"));
        QVERIFY(table.open(QIODevice::ReadOnly));
        QString timer;
        for (const QByteArray &line : table.readAll().split('\n')) {
            // "sl local rem st queues tr:when ...": tr 2 is the keep-alive timer.
            const QStringList f = QString::fromLatin1(line).simplified().split(' ');
            if (f.size() > 5 && f[1] == server && f[2] == client)
                timer = f[5].section(':', 0, 0);
        }
        QCOMPARE(timer, QStringLiteral("02"));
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
        service = std::make_unique<indi::IndiService>(*gateway);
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
