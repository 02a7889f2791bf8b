/*
 * Exercises the Alpaca network interface from the client side: real TCP and UDP sockets on
 * loopback talk to an AlpacaService that runs on the same thread. A test opens a Connection, sends
 * a request and gets back a parsed Answer, then compares it with the driver state, the client
 * object count or the service's own figures. Because both ends share one thread, waits have to run
 * the event loop; a blocking wait would stop the server from answering. Fixture, host and service
 * are rebuilt around every test function and data row, so counters such as the transaction number
 * start afresh. The service is built from the other two and is therefore torn down first.
 */
#include "ascom/ClientHost.h"
#include "platform/alpaca/AlpacaService.h"
#include "platform/alpaca/AlpacaSettings.h"
#include "platform/alpaca/ClientRegistry.h"
#include "support/DriverFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

using namespace kelto;
using namespace kelto::alpaca;

namespace {

// One parsed HTTP answer. The status is -1 when a head arrived but its first line has no second
// word to read as a number.
struct Answer {
    int status = 0; // 0: no answer
    QByteArray head;
    QByteArray body;

    // A body that is not a JSON object gives an empty object, whose missing fields read as 0,
    // false or an empty string. Tests that expect such a value therefore also check the type, the
    // status or another field.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QByteArray header(const QByteArray &name) const
    {
        // Splitting at the line feed leaves a carriage return at the end of a line, which
        // trimmed() removes from the value. The status line has no colon and is passed over.
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// Takes one answer off the front of `in`, if a whole one is there.
bool takeAnswer(QByteArray &in, Answer &a)
{
    // The blank line ends the head. Until it has arrived nothing is removed from the buffer, so
    // the caller can simply try again when more bytes come in.
    const qsizetype end = in.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    a.head = in.left(end);
    const QList<QByteArray> status = a.head.left(a.head.indexOf('\r')).split(' ');
    a.status = status.size() > 1 ? status[1].toInt() : -1;
    // A missing Content-Length converts to 0, so such an answer counts as complete right after its
    // head, with an empty body.
    const qsizetype length = a.header("Content-Length").toLongLong();
    // The 4 is the blank line's own bytes. With the head ending at offset 100 and a length of 20,
    // the answer needs 124 bytes in the buffer.
    if (in.size() < end + 4 + length)
        return false;
    a.body = in.mid(end + 4, length);
    // Removes just this answer; bytes of a following one stay at the front for the next call,
    // which the pipelining check in wire() depends on.
    in.remove(0, end + 4 + length);
    return true;
}

// A plain HTTP/1.1 client on one connection, waiting in the event loop so
// that the server, on this same thread, can answer.
class Connection {
public:
    explicit Connection(quint16 port)
    {
        // Returns before the connection is made. Bytes written meanwhile are buffered by the
        // socket, so a request may be sent at once.
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        // A direct connection made before those in raw(), so the bytes are already in m_in when
        // the check there runs. It captures this, so a Connection must stay at the address where
        // it was built.
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_in += m_socket.readAll(); });
    }

    // Sends raw bytes and waits for one answer (or the close), woken by the
    // socket's own signals rather than by polling.
    Answer raw(const QByteArray &bytes, int timeoutMs = 5000)
    {
        m_socket.write(bytes);
        Answer a;
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Ends the wait on a whole answer or on a closed socket. An answer is tried first, so one
        // that came just before the close is still returned.
        const auto check = [&] {
            if (takeAnswer(m_in, a) || closed())
                loop.quit();
        };
        // The loop is the context object: when it is destroyed at the end of the call, both
        // connections go with it, and the lambda's references to the local answer and loop are not
        // used again.
        const auto c1 = QObject::connect(&m_socket, &QTcpSocket::readyRead, &loop, check, Qt::QueuedConnection);
        const auto c2 = QObject::connect(&m_socket, &QTcpSocket::disconnected, &loop, check, Qt::QueuedConnection);
        // Covers an answer already waiting in m_in and a socket already closed. In both cases no
        // further signal may come, and without this first check the call would sit until the
        // timeout.
        QTimer::singleShot(0, &loop, check);
        timeout.start(timeoutMs);
        loop.exec();
        // Status 0 can mean a close or a timeout. Just the timeout is logged here, and callers
        // tell the two apart with closed().
        if (a.status == 0 && !closed())
            qWarning("no answer within %d ms", timeoutMs);
        return a;
    }

    // Builds a complete request around raw(). Each line in extraHeaders must bring its own CRLF,
    // since it is placed directly before the remaining headers.
    Answer request(const QByteArray &verb, const QByteArray &target, const QByteArray &body = {},
                   const QByteArray &extraHeaders = {})
    {
        QByteArray r = verb + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
        // A PUT carries a Content-Length even when its body is empty, as for halt, so the server
        // sees an explicit length of 0.
        if (verb == "PUT" || !body.isEmpty())
            r += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n";
        return raw(r + "\r\n" + body);
    }

    Answer get(const QByteArray &target) { return request("GET", target); }
    Answer put(const QByteArray &target, const QByteArray &body) { return request("PUT", target, body); }

    QTcpSocket &socket() { return m_socket; }
    // Also true when the connection attempt failed, but false while it is still being made.
    bool closed() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }

private:
    QTcpSocket m_socket;
    // Bytes received and not yet taken as an answer. They are kept between calls of raw().
    QByteArray m_in;
};

// Binding to port 0 lets the system choose a free port. The probe socket closes on return, which
// releases that port for the service to bind.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

} // namespace

// The network interface over real HTTP on loopback, against a driver
// started as the program starts it but never connected to a device.
class tst_AlpacaServer : public QObject {
    Q_OBJECT

    std::unique_ptr<test::DriverFixture> fx;
    std::unique_ptr<ClientHost> host;
    // Declared last so that it is also destroyed first, the same order that cleanup() follows
    // explicitly.
    std::unique_ptr<AlpacaService> service;

    // Replaces the running service with a new one on the same fixture and host. A failed QVERIFY
    // in here marks the test as failed but returns from this helper alone, not from its caller.
    void startService(quint16 discoveryPort = 0)
    {
        service.reset();
        AlpacaSettings settings;
        // Port 0 asks the system for a free port; the real number is read back through
        // service->port().
        settings.port = 0;
        settings.discoveryPort = discoveryPort;
        service = std::make_unique<AlpacaService>(fx->s, *host, fx->profile, fx->profile.filePath());
        QVERIFY(service->start(settings));
    }

    // The returned object is built directly in the caller's variable, without a move. That matters
    // because the socket cannot be copied or moved and its slot holds the object's address.
    Connection connection() { return Connection(service->port()); }

private slots:
    // Runs before each test function and again before each data row, so a row cannot see client
    // objects, pending moves or transaction numbers left by the previous one.
    void init()
    {
        fx = std::make_unique<test::DriverFixture>();
        // Position requests are answered differently for a relative focuser, as deviceErrors()
        // shows, so tests start from an absolute one and change the flag where they need to.
        fx->s.g_bAbsolute = true;
        host = std::make_unique<ClientHost>(fx->s);
        startService();
    }

    void cleanup()
    {
        service.reset();
        host.reset();
        fx.reset();
    }

    void startWritesTheBoundAddressToTheLog()
    {
        // The service from init() has already written its log line, so a new one is started after
        // the expected message has been registered. QTest fails the test if that message does not
        // appear.
        service.reset();
        AlpacaSettings settings;
        settings.port = 0;
        settings.discoveryPort = 0;
        service = std::make_unique<AlpacaService>(fx->s, *host, fx->profile, fx->profile.filePath());
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression("^Alpaca interface listening on http://127\\.0\\.0\\.1:\\d+/$"));
        QVERIFY(service->start(settings));
        QVERIFY(service->port() != 0);

        // A port already taken is reported, not silently moved.
        AlpacaService second(fx->s, *host, fx->profile, fx->profile.filePath());
        // Uses the actual port of the running service. A value of 0 would just get another free
        // port and no collision.
        settings.port = service->port();
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^Alpaca interface could not listen on 127\\.0\\.0\\.1 port"));
        QVERIFY(!second.start(settings));
    }

    void refusedRequests_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");

        // Rows without an explicit status expect 400; the oversized body and the path outside the
        // interface name their own.
        const auto row = [](const char *name, const char *verb, const char *target, const QByteArray &body = {},
                            int status = 400) {
            QTest::newRow(name) << QByteArray(verb) << QByteArray(target) << body << status;
        };
        row("unknown member", "GET", "/api/v1/focuser/0/frobnicate");
        row("member in capitals", "GET", "/api/v1/focuser/0/Position");
        row("device type in capitals", "GET", "/api/v1/Focuser/0/position");
        row("device 1", "GET", "/api/v1/focuser/1/position");
        row("device 99999", "GET", "/api/v1/focuser/99999/position");
        row("device -1", "GET", "/api/v1/focuser/-1/position");
        row("device A", "GET", "/api/v1/focuser/A/position");
        row("api v2", "GET", "/api/v2/focuser/0/position");
        row("member of a later interface", "GET", "/api/v1/focuser/0/devicestate");
        row("read with PUT", "PUT", "/api/v1/focuser/0/position");
        row("move with GET", "GET", "/api/v1/focuser/0/move?Position=5");
        row("POST", "POST", "/api/v1/focuser/0/halt");
        row("DELETE", "DELETE", "/api/v1/focuser/0/connected");
        row("Position=abc", "PUT", "/api/v1/focuser/0/move", "Position=abc");
        row("Position empty", "PUT", "/api/v1/focuser/0/move", "Position=");
        row("Position decimal", "PUT", "/api/v1/focuser/0/move", "Position=1.5");
        // This is 2 to the power 31, one more than the largest signed 32-bit value, 2147483647.
        row("Position beyond 32 bits", "PUT", "/api/v1/focuser/0/move", "Position=2147483648");
        row("Position missing", "PUT", "/api/v1/focuser/0/move", "ClientID=1");
        // A PUT matches parameter names by exact spelling, so this request has no Position at all,
        // whereas a GET accepts names in any case.
        row("pOSITION", "PUT", "/api/v1/focuser/0/move", "pOSITION=5");
        row("Position twice", "PUT", "/api/v1/focuser/0/move", "Position=5&Position=6");
        row("broken escape in body", "PUT", "/api/v1/focuser/0/move", "Position=%zz");
        // The escape itself is well formed, unlike %zz above, but the byte 0xFF cannot occur in
        // UTF-8 text.
        row("body not UTF-8", "PUT", "/api/v1/focuser/0/move", "Position=5%FF");
        row("Connected=maybe", "PUT", "/api/v1/focuser/0/connected", "Connected=maybe");
        row("Connected=1", "PUT", "/api/v1/focuser/0/connected", "Connected=1");
        row("connected in lower case", "PUT", "/api/v1/focuser/0/connected", "connected=true");
        row("TempComp=yes", "PUT", "/api/v1/focuser/0/tempcomp", "TempComp=yes");
        // A missing parameter makes the request itself invalid, hence 400. An Action that is
        // present but unknown gets 200 with a device error number, as deviceErrors() checks.
        row("action without Action", "PUT", "/api/v1/focuser/0/action", "Parameters=");
        // Names in a read match in any case, so these two are the same parameter given twice.
        row("ClientID twice in any case", "GET", "/api/v1/focuser/0/position?ClientID=1&clientid=2");
        row("broken escape in query", "GET", "/api/v1/focuser/0/position?ClientID=%4");
        // The body has 70 * 1024 + 13 = 71693 bytes, above the limit of 65536. The connection must
        // survive this refusal, unlike the far larger request in oversizedRequest().
        row("body over 64 KiB", "PUT", "/api/v1/focuser/0/move", "Position=5&x=" + QByteArray(70 * 1024, 'x'), 413);
        row("management with PUT", "PUT", "/management/v1/description");
        row("outside the interface", "GET", "/index.html", {}, 404);
    }

    // Each gets its answer with a plain-text reason, and changes nothing:
    // no client object, no queued move, no transaction number spent.
    void refusedRequests()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);

        Connection c = connection();
        const Answer a = c.request(verb, target, body);
        QCOMPARE(a.status, status);
        QVERIFY(a.header("Content-Type").startsWith("text/plain"));
        QVERIFY(!a.body.isEmpty());
        // Has to be checked before the follow-up read, because an accepted device request without
        // a ClientID creates the shared client object.
        QCOMPARE(host->liveObjects(), std::size_t(0));
        QVERIFY(!fx->s.g_bPendingMove);
        // The connection stays usable, and no transaction number was spent.
        QCOMPARE(c.get("/api/v1/focuser/0/connected").json()["ServerTransactionID"].toInteger(), 1);
    }

    void transactionIds()
    {
        Connection c = connection();
        // Pairs of query and expected echo. The largest unsigned 32-bit value, 4294967295, comes
        // back unchanged; one more, a negative number, text or no parameter gives 0, and the
        // request still succeeds.
        const QList<QPair<QByteArray, qint64>> echoes{
            {"ClientTransactionID=7", 7},          {"ClientTransactionID=4294967295", 4294967295LL},
            {"ClientTransactionID=4294967296", 0}, {"ClientTransactionID=-3", 0},
            {"ClientTransactionID=abc", 0},        {"", 0},
            {"clienttransactionid=12", 12}, // a read's names match in any case
        };
        qint64 server = 0;
        for (const auto &[query, echoed] : echoes) {
            const QJsonObject r = c.get("/api/v1/focuser/0/connected?" + query).json();
            QCOMPARE(r["ClientTransactionID"].toInteger(), echoed);
            // The expected number goes up by one per request. QCOMPARE evaluates its arguments
            // once, so the increment happens exactly once per turn.
            QCOMPARE(r["ServerTransactionID"].toInteger(), ++server);
            QCOMPARE(r["ErrorNumber"].toInt(), 0);
            QCOMPARE(r["ErrorMessage"].toString(), QString());
        }
        // A change takes only the standard's spelling: the lower-case name is
        // ignored, not refused.
        QJsonObject r = c.put("/api/v1/focuser/0/commandblind", "Command=x&Raw=false&clienttransactionid=9").json();
        QCOMPARE(r["ClientTransactionID"].toInteger(), 0);
        r = c.put("/api/v1/focuser/0/commandblind", "Command=x&Raw=false&ClientTransactionID=9").json();
        QCOMPARE(r["ClientTransactionID"].toInteger(), 9);
        // The loop leaves server at 7 and the two PUTs take 8 and 9. The driver refuses
        // commandblind with an error number, yet such an answer still echoes the client's number
        // and uses up one of the server's.
        QCOMPARE(r["ServerTransactionID"].toInteger(), server + 2);
    }

    // One object per ClientID, found by a read in any letter case, and by a
    // change only under the standard's spelling.
    void clientIdentity()
    {
        Connection c = connection();
        c.get("/api/v1/focuser/0/connected?ClientID=7");
        c.get("/api/v1/focuser/0/connected?clientid=7");
        QCOMPARE(host->liveObjects(), std::size_t(1));
        c.put("/api/v1/focuser/0/commandblind", "Command=x&Raw=false&clientid=7");
        QCOMPARE(host->liveObjects(), std::size_t(2)); // the shared object of clients without an ID
        c.get("/api/v1/focuser/0/connected");
        c.get("/api/v1/focuser/0/connected?ClientID=0");
        // A missing ID, 0 and unreadable text all lead to the shared object, so the count stays at
        // 2: that one and the object of client 7.
        c.get("/api/v1/focuser/0/connected?ClientID=junk");
        QCOMPARE(host->liveObjects(), std::size_t(2));
    }

    void typedValues()
    {
        Connection c = connection();
        // The driver's "V2" goes out as a number.
        const QJsonValue version = c.get("/api/v1/focuser/0/interfaceversion").json()["Value"];
        // Checks the JSON type before the value: the text "2" would fail here, while a number
        // passes.
        QVERIFY(version.isDouble());
        QCOMPARE(version.toInt(), 2);
        QCOMPARE(c.get("/api/v1/focuser/0/supportedactions").json()["Value"].toArray(), QJsonArray{"do_tempcomp"});
        const QJsonValue connected = c.get("/api/v1/focuser/0/connected").json()["Value"];
        // toBool() also gives false for a value that is missing or not a boolean, so the type has
        // to be checked first.
        QVERIFY(connected.isBool());
        QVERIFY(!connected.toBool());
        const Answer a = c.get("/api/v1/focuser/0/name");
        QCOMPARE(a.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!a.json()["Value"].toString().isEmpty());
    }

    void deviceErrors_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("message"); // empty: any

        const auto row = [](const char *name, const char *verb, const char *member, const QByteArray &body,
                            bool absolute, int number, const QString &message) {
            QTest::newRow(name) << QByteArray(verb) << QByteArray(member) << body << absolute << number << message;
        };
        const QString notConnected = "The scope is not connected";
        row("position", "GET", "position", {}, true, 0x407, notConnected);
        row("ismoving", "GET", "ismoving", {}, true, 0x407, notConnected);
        row("move", "PUT", "move", "Position=10", true, 0x407, notConnected);
        row("halt", "PUT", "halt", {}, true, 0x407, notConnected);
        // Nothing is connected in this row either, so the 0x400 shows that the missing property is
        // reported ahead of the missing connection.
        row("position of a relative focuser", "GET", "position", {}, false, 0x400,
            "Property Position is not implemented by this telescope driver object.");
        row("unknown action", "PUT", "action", "Action=focus_harder&Parameters=", true, 0x40C, "");
        row("commandblind", "PUT", "commandblind", "Command=x&Raw=true", true, 0x400, "");
        row("commandbool", "PUT", "commandbool", "Command=x&Raw=true", true, 0x400, "");
        row("commandstring", "PUT", "commandstring", "Command=x&Raw=true", true, 0x400, "");
    }

    // Understood requests the device refuses: 200, the standard's number,
    // the driver's own text, no Value.
    void deviceErrors()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, member);
        QFETCH(QByteArray, body);
        QFETCH(bool, absolute);
        QFETCH(int, number);
        QFETCH(QString, message);

        fx->s.g_bAbsolute = absolute;
        Connection c = connection();
        const Answer a = c.request(verb, "/api/v1/focuser/0/" + member, body);
        QCOMPARE(a.status, 200);
        const QJsonObject r = a.json();
        QCOMPARE(r["ErrorNumber"].toInt(), number);
        if (message.isEmpty())
            QVERIFY(!r["ErrorMessage"].toString().isEmpty());
        else
            QCOMPARE(r["ErrorMessage"].toString(), message);
        QVERIFY(!r.contains("Value"));
        QVERIFY(!fx->s.g_bPendingMove);
    }

    void management()
    {
        Connection c = connection();
        QJsonObject r = c.get("/management/apiversions?ClientTransactionID=5").json();
        QCOMPARE(r["Value"].toArray(), QJsonArray{1});
        QCOMPARE(r["ClientTransactionID"].toInteger(), 5);
        // Management requests draw on the same kind of server number; this is the first request of
        // the test, so it gets 1.
        QCOMPARE(r["ServerTransactionID"].toInteger(), 1);

        const QJsonObject d = c.get("/management/v1/description").json()["Value"].toObject();
        for (const char *key : {"ServerName", "Manufacturer", "ManufacturerVersion", "Location"})
            QVERIFY2(d[key].isString(), key);

        const QJsonArray devices = c.get("/management/v1/configureddevices").json()["Value"].toArray();
        QCOMPARE(devices.size(), 1);
        const QJsonObject dev = devices[0].toObject();
        QCOMPARE(dev["DeviceType"].toString(), QStringLiteral("Focuser"));
        // The default of -1 keeps a missing or non-numeric DeviceNumber from passing as device 0.
        QCOMPARE(dev["DeviceNumber"].toInt(-1), 0);
        QVERIFY(!dev["DeviceName"].toString().isEmpty());
        QCOMPARE(dev["UniqueID"].toString(), service->uniqueId());
        QVERIFY(!service->uniqueId().isEmpty());

        for (const QByteArray path : {"/setup", "/setup/v1/focuser/0/setup"}) {
            const Answer page = c.get(path);
            QCOMPARE(page.status, 200);
            QVERIFY(page.header("Content-Type").startsWith("text/html"));
            // The page shows the path as HTML text, so the expected path is escaped in the same
            // way before the search.
            QVERIFY(page.body.contains(fx->profile.filePath().toHtmlEscaped().toUtf8()));
        }
        // Neither the management calls nor the setup pages may create a client object.
        QCOMPARE(host->liveObjects(), std::size_t(0));
    }

    void setupPageShowsTheDriverState()
    {
        // The state is written directly into the driver's fields, so the page can be checked
        // without a device.
        fx->s.g_bLinked = true;
        fx->s.g_lPosition = 4321;
        fx->s.g_bCanTemp = true;
        fx->s.g_bCentigrade = true;
        // 12.25 is exact in binary and lies halfway between 12.2 and 12.3, and the page is
        // expected to show 12.3.
        fx->s.g_dTempAvg = 12.25;
        Connection c = connection();
        const QString page = QString::fromUtf8(c.get("/setup").body);
        QVERIFY(page.contains("<th>Connected</th><td>True</td>"));
        QVERIFY(page.contains("<th>Position</th><td>4321</td>"));
        // The two bytes are the degree sign in UTF-8. The literal is split before the C because C
        // is a hexadecimal digit and would otherwise be read as part of the escape.
        QVERIFY(page.contains(QString::fromUtf8("<th>Temperature</th><td>12.3 \xc2\xb0"
                                                "C</td>")));
        // The average temperature is still set, so this shows that the sensor flag alone decides
        // what the page prints.
        fx->s.g_bCanTemp = false;
        QVERIFY(QString::fromUtf8(c.get("/setup").body).contains("<th>Temperature</th><td>no sensor</td>"));
    }

    void uniqueIdKeptAcrossRestarts()
    {
        // Copied before the service is destroyed, to be compared with what the restarted one
        // reports.
        const QString first = service->uniqueId();
        service.reset();
        // A fresh store on the same folder, as the next start reads it.
        ProfileStore reopened(fx->dir.path());
        AlpacaService restarted(fx->s, *host, reopened, reopened.filePath());
        AlpacaSettings settings;
        settings.port = 0;
        settings.discoveryPort = 0;
        QVERIFY(restarted.start(settings));
        Connection c(restarted.port());
        const QJsonArray devices = c.get("/management/v1/configureddevices").json()["Value"].toArray();
        QCOMPARE(devices[0].toObject()["UniqueID"].toString(), first);
    }

    void wire()
    {
        Connection c = connection();
        // Two requests in one write are answered in order.
        Answer a = c.raw("GET /api/v1/focuser/0/connected?ClientTransactionID=1 HTTP/1.1\r\nHost: x\r\n\r\n"
                         "GET /api/v1/focuser/0/connected?ClientTransactionID=2 HTTP/1.1\r\nHost: x\r\n\r\n");
        QCOMPARE(a.json()["ClientTransactionID"].toInteger(), 1);
        // Sends nothing and just collects the second answer, whether it is already in m_in or
        // still on its way.
        a = c.raw(QByteArray());
        QCOMPARE(a.json()["ClientTransactionID"].toInteger(), 2);

        // A body sent in chunks is taken whole.
        a = c.raw("PUT /api/v1/focuser/0/commandblind HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "8\r\nCommand=\r\n17\r\nx&ClientTransactionID=4\r\n0\r\n\r\n");
        // Chunk sizes are hexadecimal: 8 covers "Command=", and 17 means the 23 bytes of
        // "x&ClientTransactionID=4". The echoed 4 therefore proves that the second chunk was read.
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json()["ClientTransactionID"].toInteger(), 4);

        // "Connection: close" is honoured.
        a = c.request("GET", "/api/v1/focuser/0/connected", {}, "Connection: close\r\n");
        QCOMPARE(a.status, 200);
        // The call above returns as soon as the answer is complete; the close may follow later, so
        // it is waited for.
        QTRY_VERIFY(c.closed());

        // What is not HTTP gets the connection closed, and nothing else.
        Connection junk = connection();
        a = junk.raw("\x16\x03\x01 not http at all\r\n\r\n");
        QCOMPARE(a.status, 0);
        // Together with status 0 this shows that the wait ended by a close and not by the timeout.
        QVERIFY(junk.closed());
        // A new connection is needed because both earlier ones are closed. It shows that the
        // service still answers others.
        QCOMPARE(connection().get("/api/v1/focuser/0/connected").status, 200);
    }

    // A request far over the limit is cut off while it arrives: answered
    // 413, closed, and never buffered whole.
    void oversizedRequest()
    {
        Connection c = connection();
        // About 4 MiB, 64 times the body limit, so the refusal can come long before the last byte.
        const QByteArray body = "Position=5&x=" + QByteArray(4 * 1024 * 1024, 'x');
        const Answer a = c.raw("PUT /api/v1/focuser/0/move HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QCOMPARE(a.status, 413);
        QTRY_VERIFY(c.closed());
        QVERIFY(!fx->s.g_bPendingMove);
        QCOMPARE(host->liveObjects(), std::size_t(0));

        // An endless header is cut off the same way.
        Connection h = connection();
        // The blank line that would end the header is never sent, so an answer can only come from
        // the size limit.
        QCOMPARE(h.raw("GET /api/v1/focuser/0/connected HTTP/1.1\r\nX-Pad: " + QByteArray(200 * 1024, 'y')).status,
                 413);
        QTRY_COMPARE(service->openConnections(), 0);
    }

    // Many requests, connections and made-up client IDs leave nothing
    // behind but a bounded set of client objects.
    void flood()
    {
        {
            // The inner scope closes this connection before the count of open ones is checked
            // below.
            Connection c = connection();
            for (int i = 0; i < 500; ++i)
                QCOMPARE(c.get("/api/v1/focuser/0/connected").status, 200);
        }
        // 100 connections in turn exceed the 64 that may be open together, so this also needs the
        // service to let go of closed ones.
        for (int i = 0; i < 100; ++i) {
            Connection c = connection();
            QCOMPARE(c.get("/api/v1/focuser/0/frobnicate").status, 400);
        }
        // The server notices a close through the event loop, so the count reaches 0 with some
        // delay and has to be polled.
        QTRY_COMPARE(service->openConnections(), 0);

        // Client objects stop at the registry's bound; the one over it is
        // told so, and known clients are still served.
        {
            Connection c = connection();
            // The clients without an ID above hold one object already.
            const int max = int(ClientRegistry::DefaultMaxClients);
            // IDs 1 to max - 1 add max - 1 objects; with the shared one that makes exactly max,
            // and the next new ID must be refused.
            for (int id = 1; id < max; ++id) {
                const QByteArray target = "/api/v1/focuser/0/connected?ClientID=" + QByteArray::number(id);
                QCOMPARE(c.get(target).json()["ErrorNumber"].toInt(), 0);
            }
            QCOMPARE(c.get("/api/v1/focuser/0/connected?ClientID=100000").json()["ErrorNumber"].toInt(), 0x600);
            QCOMPARE(host->liveObjects(), std::size_t(max));
            QCOMPARE(c.get("/api/v1/focuser/0/connected?ClientID=1").json()["ErrorNumber"].toInt(), 0);
        }
        QTRY_COMPARE(service->openConnections(), 0);

        // Connections beyond the bound are refused with 503, the others kept.
        std::vector<std::unique_ptr<Connection>> held;
        for (int i = 0; i < 64; ++i) {
            held.push_back(std::make_unique<Connection>(service->port()));
            // Waits for each connection in turn, so that all 64 are established before the one
            // over the bound is tried.
            QTRY_COMPARE(held.back()->socket().state(), QAbstractSocket::ConnectedState);
        }
        QTRY_COMPARE(service->openConnections(), 64);
        Connection over(service->port());
        QCOMPARE(over.get("/api/v1/focuser/0/connected").status, 503);
        // The oldest connection is still served after the refusal, so room was not made by
        // dropping it.
        QCOMPARE(held.front()->get("/api/v1/focuser/0/connected").status, 200);
        held.clear();
        QTRY_COMPARE(service->openConnections(), 0);
    }

    void discovery()
    {
        const quint16 port = freeUdpPort();
        startService(port);
        QCOMPARE(service->discoveryPort(), port);

        QUdpSocket asker;
        // The asker needs a port of its own to receive the answer; 0 lets the system choose one.
        QVERIFY(asker.bind(QHostAddress::LocalHost, 0));
        // Only the exact question is answered.
        asker.writeDatagram("alpacadiscovery2", QHostAddress::LocalHost, port);
        asker.writeDatagram("alpacadiscovery1 and more", QHostAddress::LocalHost, port);
        asker.writeDatagram("alpacadiscovery1", QHostAddress::LocalHost, port);
        QTRY_VERIFY(asker.hasPendingDatagrams());
        const QNetworkDatagram answer = asker.receiveDatagram();
        QCOMPARE(QJsonDocument::fromJson(answer.data()).object(), (QJsonObject{{"AlpacaPort", service->port()}}));
        // A wrong reply to one of the first two questions could arrive after the one already read,
        // so some time is allowed before checking that nothing more came.
        QTest::qWait(50);
        QVERIFY(!asker.hasPendingDatagrams());
    }
};

// Supplies main() with the application object that the sockets and event loops need. The moc
// output is included after it because the class with Q_OBJECT is declared in a source file rather
// than a header.
QTEST_MAIN(tst_AlpacaServer)
#include "tst_AlpacaServer.moc"
