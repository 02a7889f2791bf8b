// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/AlpacaService.h"
#include "alpaca/AlpacaSettings.h"
#include "alpaca/ConnectionLimits.h"
#include "ascom/ClientHost.h"
#include "support/AlpacaFixture.h"
#include "support/RawHttp.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace kelto;
using namespace kelto::alpaca;
using namespace std::chrono_literals;

using test::HttpAnswer;
using test::RawHttpConnection;

namespace {

const QByteArray Connected = "/api/v1/focuser/0/connected";

QByteArray get(const QByteArray &target, const QByteArray &version = "HTTP/1.1", const QByteArray &extra = {})
{
    return "GET " + target + ' ' + version + "\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// A client socket that never reads, so the server's answers back up.
class DeafClient {
public:
    explicit DeafClient(quint16 port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::fcntl(m_fd, F_SETFL, O_NONBLOCK);
    }
    ~DeafClient() { ::close(m_fd); }

    // Sends what the socket takes now.
    void send(const QByteArray &bytes) { ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL); }

private:
    int m_fd;
};

} // namespace

// The HTTP connections of the network interface, byte for byte on
// loopback: how requests are framed and answered, and how a connection is
// let go (its time limits, and room made for a newcomer), against a driver
// started as the program starts it.
class tst_AlpacaHttp : public QObject, test::AlpacaFixtureHolder {
    Q_OBJECT

    void startService(const ConnectionLimits &limits = {},
                      const QHostAddress &bind = QHostAddress(QHostAddress::LocalHost))
    {
        AlpacaSettings network = test::loopbackNetwork();
        network.bindAddress = bind;
        startDriver({}, true, limits, network);
    }

    std::unique_ptr<RawHttpConnection> connection()
    {
        auto c = std::make_unique<RawHttpConnection>(service->port());
        return c;
    }

    // Connections that hold slots as the row says, each connected and, if it
    // sends, its bytes taken by the server.
    std::vector<std::unique_ptr<RawHttpConnection>> holders(const QString &kind, int count)
    {
        std::vector<std::unique_ptr<RawHttpConnection>> held;
        for (int i = 0; i < count; ++i) {
            held.push_back(connection());
            RawHttpConnection &c = *held.back();
            if (!c.waitConnected())
                qWarning("a holder did not connect");
            if (kind == "kept alive")
                c.get(Connected);
            else if (kind == "slow")
                c.write("GET " + Connected + " HTTP/1.1\r\nHo");
            // "silent" ones send nothing.
        }
        QTest::qWait(0);
        return held;
    }

private slots:
    void cleanup() { stopDriver(); }

    void halfClosedPeer_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("answers");

        QTest::newRow("one request") << get(Connected) << 1;
        QTest::newRow("three pipelined") << get(Connected) + get(Connected) + get("/management/apiversions") << 3;
        QTest::newRow("a connect, answered after the device's pauses")
            << test::formPut(Connected, "Connected=true") << 1;
        QTest::newRow("a whole request, then a cut one") << get(Connected) + "GET /api/v1/focuser/0/conn" << 1;
        // clang-format on
    }

    // A client that ends its sending side after its requests still gets
    // every answer, then the connection is closed.
    void halfClosedPeer()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, answers);
        startService();
        auto c = connection();
        QVERIFY(c->waitConnected());
        c->write(bytes);
        c->endSending();
        QList<HttpAnswer> got;
        for (int i = 0; i < answers; ++i) {
            const HttpAnswer a = c->raw({}, 15000);
            QCOMPARE(a.status, 200);
            QCOMPARE(a.json()["ErrorNumber"].toInt(), 0);
            got << a;
        }
        QVERIFY(c->waitClosed());
        if (bytes.contains("Connected=true"))
            QCOMPARE(connection()->get(Connected).json()["Value"].toBool(), true);
    }

    void keepAlive_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("connection"); // the Connection header's value, "" for none
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QByteArray>("said");       // the answer's Connection header

        QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0") << QByteArray() << false << QByteArray("close");
        QTest::newRow("HTTP/1.0, keep-alive") << QByteArray("HTTP/1.0") << QByteArray("keep-alive") << true
                                              << QByteArray("keep-alive");
        QTest::newRow("HTTP/1.1") << QByteArray("HTTP/1.1") << QByteArray() << true << QByteArray();
        QTest::newRow("HTTP/1.1, close") << QByteArray("HTTP/1.1") << QByteArray("close") << false
                                         << QByteArray("close");
        QTest::newRow("HTTP/1.1, Keep-Alive, Close") << QByteArray("HTTP/1.1") << QByteArray("Keep-Alive, Close")
                                                     << false << QByteArray("close");
        // clang-format on
    }

    // An HTTP/1.0 client that did not ask to keep the connection reads the
    // answer to the end of the connection: it is closed after the answer.
    void keepAlive()
    {
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, connection);
        QFETCH(bool, kept);
        QFETCH(QByteArray, said);
        startService();
        auto c = this->connection();
        const QByteArray extra = connection.isEmpty() ? QByteArray() : "Connection: " + connection + "\r\n";
        const HttpAnswer a = c->raw(get(Connected, version, extra));
        QCOMPARE(a.status, 200);
        QCOMPARE(a.header("Connection"), said);
        if (kept) {
            QCOMPARE(c->raw(get(Connected, version, extra)).status, 200);
            QVERIFY(!c->closed());
        } else {
            QVERIFY(c->waitClosed());
        }
    }

    // A client that asks before sending its body is told to go on, and the
    // body then counts; one that sent its body at once gets the answer only.
    void expectContinue()
    {
        startService();
        auto c = connection();
        const QByteArray body = "Command=x&Raw=true&ClientTransactionID=8";
        const QByteArray head = "PUT /api/v1/focuser/0/commandblind HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Expect: 100-continue\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                "Content-Length: " +
                                QByteArray::number(body.size()) + "\r\n\r\n";
        QCOMPARE(c->raw(head).status, 100);
        HttpAnswer a = c->raw(body);
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json()["ClientTransactionID"].toInteger(), 8);

        a = c->raw(head + body);
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json()["ClientTransactionID"].toInteger(), 8);
    }

    void chunkedBody_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("chunks");

        const QByteArray body = "Command=x&Raw=true&ClientTransactionID=12";
        const auto hex = [](qsizetype n) { return QByteArray::number(n, 16); };
        QTest::newRow("one chunk") << hex(body.size()) + "\r\n" + body + "\r\n0\r\n\r\n";
        // More chunk lines than a request head may have bytes.
        QByteArray bytes;
        for (char c : "Command=" + QByteArray(3000, 'x') + "&Raw=true&ClientTransactionID=12")
            bytes += "1\r\n" + QByteArray(1, c) + "\r\n";
        QTest::newRow("a chunk per byte") << bytes + "0\r\n\r\n";
        QTest::newRow("extensions and a trailer")
            << hex(10) + ";name=value\r\n" + body.left(10) + "\r\n" + hex(body.size() - 10) + "\r\n" + body.mid(10) +
                   "\r\n0\r\nX-Checksum: 1\r\n\r\n";
        QTest::newRow("bare line feeds") << hex(body.size()) + "\n" + body + "\n0\n\n";
        // clang-format on
    }

    // A body sent in chunks, however cut, is taken whole.
    void chunkedBody()
    {
        QFETCH(QByteArray, chunks);
        startService();
        auto c = connection();
        const HttpAnswer a = c->raw("PUT /api/v1/focuser/0/commandblind HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                    "Transfer-Encoding: chunked\r\n\r\n" +
                                    chunks);
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json()["ClientTransactionID"].toInteger(), 12);
        QCOMPARE(c->get(Connected).status, 200);
    }

    void framingRefused_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");

        const QByteArray move = "PUT /api/v1/focuser/0/move HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        const QByteArray body = "Position=5";
        QTest::newRow("Content-Length and Transfer-Encoding")
            << move + "Content-Length: 10\r\nTransfer-Encoding: chunked\r\n\r\na\r\n" + body + "\r\n0\r\n\r\n" << 400
            << "Content-Length and Transfer-Encoding together";
        QTest::newRow("Transfer-Encoding and Content-Length")
            << move + "Transfer-Encoding: chunked\r\nContent-Length: 10\r\n\r\n" + body << 400
            << "Content-Length and Transfer-Encoding together";
        QTest::newRow("a coding other than chunked") << move + "Transfer-Encoding: gzip\r\n\r\n" + body << 501
                                                     << "Transfer-Encoding other than chunked";
        QTest::newRow("chunked twice") << move + "Transfer-Encoding: chunked, chunked\r\n\r\n" << 501
                                       << "Transfer-Encoding other than chunked";
        QTest::newRow("two lengths") << move + "Content-Length: 10\r\nContent-Length: 9\r\n\r\n" + body << 400
                                     << "Conflicting Content-Length headers";
        QTest::newRow("a length that is not a number") << move + "Content-Length: 1O\r\n\r\n" + body << 400
                                                       << "Malformed Content-Length";
        QTest::newRow("a blank before the colon") << move + "Content-Length : 10\r\n\r\n" + body << 400
                                                  << "Malformed header line";
        QTest::newRow("a folded header") << move + "X-A: 1\r\n  2\r\nContent-Length: 10\r\n\r\n" + body << 400
                                         << "Folded header line";
        QTest::newRow("a stray carriage return") << move + "X-A: 1\r2\r\nContent-Length: 10\r\n\r\n" + body << 400
                                                 << "Stray carriage return in the request head";
        QTest::newRow("two Host headers") << move + "Host: 127.0.0.1\r\nContent-Length: 10\r\n\r\n" + body << 400
                                          << "More than one Host header";
        QTest::newRow("a broken chunk") << move + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + body + "\r\n0\r\n\r\n"
                                        << 400 << "Malformed chunk size";
        QTest::newRow("HTTP/2.0") << QByteArray("GET / HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n") << 505
                                  << "HTTP version not supported: HTTP/2.0";
        // clang-format on
    }

    // A request whose end is in doubt is refused with the reason and the
    // connection closed: nothing of it, nor of what follows, is acted on.
    void framingRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(QString, reason);
        startService();
        auto c = connection();
        const HttpAnswer a = c->raw(bytes + test::formPut("/api/v1/focuser/0/move", "Position=6"));
        QCOMPARE(a.status, status);
        QVERIFY(a.header("Content-Type").startsWith("text/plain"));
        QCOMPARE(QString::fromUtf8(a.body), reason);
        QVERIFY(c->waitClosed());
        QVERIFY(!fx->s.g_bPendingMove);
        QCOMPARE(host->liveObjects(), std::size_t(0));
    }

    void timeLimits_data()
    {
        // clang-format off
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status"); // the answer before the close, 0 for none

        QTest::newRow("silent from the start") << "silent" << 0;
        QTest::newRow("kept alive after an answer") << "kept alive" << 200;
        QTest::newRow("a request head that never ends") << "slow head" << 408;
        QTest::newRow("a body that never ends") << "slow body" << 408;
        // clang-format on
    }

    // Connections that send nothing, or a request that never ends, are
    // closed after their time; a request cut short is told why.
    void timeLimits()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        ConnectionLimits limits;
        limits.requestTimeout = 300ms;
        limits.idleTimeout = 300ms;
        startService(limits);
        auto c = connection();
        QVERIFY(c->waitConnected());
        QByteArray bytes;
        if (kind == "kept alive")
            bytes = get(Connected);
        else if (kind == "slow head")
            bytes = "GET " + Connected + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        else if (kind == "slow body")
            bytes = test::formPut("/api/v1/focuser/0/move", "Position=5").chopped(3);
        HttpAnswer a = c->raw(bytes, 10000);
        if (kind == "slow head" || kind == "slow body") {
            // Bytes keep coming, but the request is never whole.
            for (int i = 0; i < 3 && a.status == 0 && !c->closed(); ++i)
                a = c->raw("X", 200);
        }
        if (status == 200)
            a = c->raw({}, 10000);
        QCOMPARE(a.status, status == 200 ? 0 : status);
        if (status == 408)
            QVERIFY(a.body.startsWith("Request not complete within"));
        QVERIFY(c->waitClosed());
        QVERIFY(!fx->s.g_bPendingMove);
        QTRY_COMPARE(service->openConnections(), 0);
    }

    // A client that sends requests and never reads the answers is let go
    // once its answers have waited their time.
    void unreadAnswers()
    {
        ConnectionLimits limits;
        limits.sendTimeout = 300ms;
        startService(limits);
        DeafClient deaf(service->port());
        QByteArray pipeline;
        for (int i = 0; i < 1000; ++i)
            pipeline += get("/setup");
        deaf.send(pipeline);
        QTRY_COMPARE(service->openConnections(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(service->openConnections(), 0, 15000);
        QCOMPARE(connection()->get(Connected).status, 200);
    }

    void roomForANewClient_data()
    {
        // clang-format off
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("withinGrace");
        QTest::addColumn<bool>("halt"); // the newcomer's request: a Halt, or a read
        QTest::addColumn<int>("closes"); // the holder closed for it (-2: any one, -1: none)
        QTest::addColumn<int>("status");

        QTest::newRow("kept-alive connections") << "kept alive" << false << true << 0 << 200;
        QTest::newRow("silent connections") << "silent" << false << true << 0 << 200;
        // Of slow ones, whose bytes the server may not all have read yet, any one.
        QTest::newRow("slow requests") << "slow" << false << false << -2 << 200;
        QTest::newRow("all within their grace, a read") << "silent" << true << false << -1 << 503;
        QTest::newRow("all within their grace, a Halt") << "silent" << true << true << -1 << 200;
        QTest::newRow("kept alive within their grace, a Halt") << "kept alive" << true << true << 0 << 200;
        // clang-format on
    }

    // Every slot taken: a new client is answered all the same, the
    // connection that has waited longest making room, unless every one has
    // only just come: then the newcomer is told the server is busy, but a
    // Halt is served, the kept-alive connection idle longest making room
    // whatever its age, or, with none, beyond the limit as its connection's
    // only request.
    void roomForANewClient()
    {
        QFETCH(QString, kind);
        QFETCH(bool, withinGrace);
        QFETCH(bool, halt);
        QFETCH(int, closes);
        QFETCH(int, status);
        ConnectionLimits limits;
        limits.maxConnections = 8;
        limits.roomGrace = withinGrace ? 60s : 0ms;
        startService(limits);
        auto held = holders(kind, 8);
        QTRY_COMPARE(service->openConnections(), 8);
        if (status == 503)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused a connection from 127.0.0.1: too many"));

        auto newcomer = connection();
        const HttpAnswer a = halt ? newcomer->put("/api/v1/focuser/0/halt", "ClientID=9") : newcomer->get(Connected);
        QCOMPARE(a.status, status);
        if (status == 503)
            QCOMPARE(a.body, QByteArray("Too many connections"));
        else if (halt)
            QCOMPARE(a.json()["ErrorMessage"].toString(), QStringLiteral("The scope is not connected"));
        const auto closedCount = [&] {
            return std::count_if(held.begin(), held.end(), [](const auto &c) { return c->closed(); });
        };
        if (closes == -1) {
            // Served beyond the limit, that connection closes after its answer.
            if (status == 200) {
                QCOMPARE(a.header("Connection"), QByteArray("close"));
                QVERIFY(newcomer->waitClosed());
            }
            QTest::qWait(50);
            QCOMPARE(closedCount(), 0);
            QTRY_COMPARE(service->openConnections(), 8);
            return;
        }
        QTRY_VERIFY(closedCount() > 0);
        QCOMPARE(closedCount(), 1);
        if (closes >= 0)
            QVERIFY(held[std::size_t(closes)]->closed());
        QCOMPARE(service->openConnections(), 8);
    }

    // A kept-alive connection goes before a silent one, even a younger one.
    void keptAliveGoesFirst()
    {
        ConnectionLimits limits;
        limits.maxConnections = 4;
        limits.roomGrace = 0ms;
        startService(limits);
        auto silent = holders("silent", 3);
        auto keptAlive = holders("kept alive", 1);
        QTRY_COMPARE(service->openConnections(), 4);
        auto newcomer = connection();
        QCOMPARE(newcomer->get(Connected).status, 200);
        QVERIFY(keptAlive.front()->waitClosed());
        for (const auto &c : silent)
            QVERIFY(!c->closed());
    }

    // A peer on the network holds no more than its share; at the limit its
    // own longest-waiting connection makes room, and nobody else's.  Peers
    // on this machine are not counted against it.
    void perPeerLimit()
    {
        const QHostAddress lan = test::nonLoopbackAddress();
        if (lan.isNull())
            QSKIP("this machine has no address but loopback to be a network peer from");
        ConnectionLimits limits;
        limits.maxConnections = 16;
        limits.maxPerRemotePeer = 3;
        limits.roomGrace = 0ms;
        startService(limits, QHostAddress(QHostAddress::AnyIPv4));
        std::vector<std::unique_ptr<RawHttpConnection>> local = holders("silent", 6);
        std::vector<std::unique_ptr<RawHttpConnection>> remote;
        for (int i = 0; i < 3; ++i) {
            remote.push_back(std::make_unique<RawHttpConnection>(service->port(), lan, lan));
            QVERIFY(remote.back()->waitConnected());
        }
        QTRY_COMPARE(service->openConnections(), 9);

        RawHttpConnection fourth(service->port(), lan, lan);
        QCOMPARE(fourth.get(Connected).status, 200);
        QVERIFY(remote.front()->waitClosed());
        QVERIFY(!remote[1]->closed() && !remote[2]->closed());
        for (const auto &c : local)
            QVERIFY(!c->closed());
        QCOMPARE(service->openConnections(), 9);
    }
};

QTEST_MAIN(tst_AlpacaHttp)
#include "tst_AlpacaHttp.moc"
