// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/AlpacaService.h"
#include "alpaca/AlpacaSettings.h"
#include "ascom/ClientHost.h"
#include "ascom/ClientRegistry.h"
#include "support/AlpacaFixture.h"
#include "support/RawHttp.h"

#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace kelto;
using namespace kelto::alpaca;

namespace {

using Answer = test::HttpAnswer;
using Connection = test::RawHttpConnection;

} // namespace

// The network interface over real HTTP on loopback, against a driver
// started as the program starts it but never connected to a device.
class tst_AlpacaServer : public QObject, test::AlpacaFixtureHolder {
    Q_OBJECT

    void startService(const QHostAddress &bind = QHostAddress(QHostAddress::LocalHost),
                      const QStringList &allowedHosts = {})
    {
        // Starts from the shared loopback settings and changes just the bind address and the
        // allowed hosts, so a test that needs another binding states only that.
        AlpacaSettings network = test::loopbackNetwork();
        network.bindAddress = bind;
        network.allowedHosts = allowedHosts;
        startDriver({}, true, {}, network);
    }

    // Reads the port at the moment of the call, so a test that restarts the service has to ask for
    // its connection after the restart.
    Connection connection() { return Connection(service->port()); }

private slots:
    // Qt Test runs this before each test function and before each data row. That is why rows may
    // expect a ServerTransactionID of 1 and no client objects: nothing carries over from the row
    // before.
    void init() { startService(); }

    // Runs after failed and skipped tests as well, and after uniqueIdKeptAcrossRestarts, which has
    // already dropped the service itself.
    void cleanup() { stopDriver(); }

    // Runs two more services beside the one from init(), sharing its gateway and profile. The
    // first must come up and log its address, and the second must fail on the first one's port.
    void startWritesTheBoundAddressToTheLog()
    {
        AlpacaService fresh(*gateway, fx->profile, fx->profile.filePath());
        AlpacaSettings settings = test::loopbackNetwork();
        // An expected message has to be registered before the call that writes it, and the test
        // fails if it never comes. The port is matched as digits because it is known only once
        // start() has returned.
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression("^Alpaca interface listening on http://127\\.0\\.0\\.1:\\d+/$"));
        QVERIFY(fresh.start(settings));
        QVERIFY(fresh.port() != 0);

        // A port already taken is reported, not silently moved.
        AlpacaService second(*gateway, fx->profile, fx->profile.filePath());
        // The first service is still in scope and holds this port, so the second start has to
        // return false and write a critical message. Destroying the first one earlier would free
        // the port and void the check.
        settings.port = fresh.port();
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^Alpaca interface could not listen on 127\\.0\\.0\\.1 port"));
        QVERIFY(!second.start(settings));
    }

    void refusedRequests_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");

        // Most rows need only a verb and a target: the body defaults to empty and the status to
        // 400. A row that expects another status must give a body too, even an empty one, to reach
        // the last argument.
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
        // The member exists, but the verb is one the interface does not use. That gets the same
        // 400 as any other malformed call, not HTTP's 405.
        row("POST", "POST", "/api/v1/focuser/0/halt");
        row("DELETE", "DELETE", "/api/v1/focuser/0/connected");
        row("Position=abc", "PUT", "/api/v1/focuser/0/move", "Position=abc");
        row("Position empty", "PUT", "/api/v1/focuser/0/move", "Position=");
        row("Position decimal", "PUT", "/api/v1/focuser/0/move", "Position=1.5");
        // 2147483648 is 2^31, one more than the largest signed 32-bit integer, 2147483647. It must
        // be refused, not wrapped to a negative position.
        row("Position beyond 32 bits", "PUT", "/api/v1/focuser/0/move", "Position=2147483648");
        row("Position missing", "PUT", "/api/v1/focuser/0/move", "ClientID=1");
        // In a PUT the parameter names must match exactly, so this one counts as a missing
        // Position. A GET is more lenient, as the ClientID row below shows.
        row("pOSITION", "PUT", "/api/v1/focuser/0/move", "pOSITION=5");
        row("Position twice", "PUT", "/api/v1/focuser/0/move", "Position=5&Position=6");
        row("broken escape in body", "PUT", "/api/v1/focuser/0/move", "Position=%zz");
        // The escape itself is well formed, but it decodes to the byte 0xFF, which cannot occur in
        // UTF-8.
        row("body not UTF-8", "PUT", "/api/v1/focuser/0/move", "Position=5%FF");
        row("Connected=maybe", "PUT", "/api/v1/focuser/0/connected", "Connected=maybe");
        row("Connected=1", "PUT", "/api/v1/focuser/0/connected", "Connected=1");
        row("connected in lower case", "PUT", "/api/v1/focuser/0/connected", "connected=true");
        row("TempComp=yes", "PUT", "/api/v1/focuser/0/tempcomp", "TempComp=yes");
        row("action without Action", "PUT", "/api/v1/focuser/0/action", "Parameters=");
        // Names in a query match in any case, so these two are the same parameter given twice with
        // different values. The request is refused rather than one of them picked.
        row("ClientID twice in any case", "GET", "/api/v1/focuser/0/position?ClientID=1&clientid=2");
        // A percent sign needs two hexadecimal digits after it, and here the query ends after one.
        row("broken escape in query", "GET", "/api/v1/focuser/0/position?ClientID=%4");
        // 70 * 1024 bytes of padding plus the 13 bytes before it make 71693, over the limit of
        // 65536. The Position is valid, so the size alone is what gets it refused.
        row("body over 64 KiB", "PUT", "/api/v1/focuser/0/move", "Position=5&x=" + QByteArray(70 * 1024, 'x'), 413);
        row("management with PUT", "PUT", "/management/v1/description");
        row("outside the interface", "GET", "/index.html", {}, 404);
        row("a full URL as the target", "GET", "http://127.0.0.1/api/v1/focuser/0/connected");
        // clang-format on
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
        // A refusal has to come before the client lookup, otherwise a malformed request could
        // already create an object for its sender.
        QCOMPARE(host->liveObjects(), std::size_t(0));
        QVERIFY(!fx->s.g_bPendingMove);
        // The connection stays usable, unless the body was refused unread,
        // and no transaction number was spent.
        if (status == 413) {
            // With the body left unread, its bytes could not be told from a following request, so
            // the server closes. The check then needs a new connection; the number is counted by
            // the service and not per connection, so 1 is still the right answer there.
            QVERIFY(c.waitClosed());
            QCOMPARE(connection().get("/api/v1/focuser/0/connected").json()["ServerTransactionID"].toInteger(), 1);
        } else {
            // Sent on the same connection, so this proves two things at once: the refusal left it
            // open, and this is the first request to be given a number.
            QCOMPARE(c.get("/api/v1/focuser/0/connected").json()["ServerTransactionID"].toInteger(), 1);
        }
    }

    // The client's number is echoed if it is an unsigned 32-bit value and becomes 0 otherwise,
    // without failing the request. The server's number goes up by one with each answer.
    void transactionIds()
    {
        Connection c = connection();
        // 4294967295 is 2^32 - 1, the largest value echoed; one more gives 0, as do a negative
        // number, a word and no number at all.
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
            // The counter is raised before the comparison, so the first answer must carry 1 and
            // the seventh 7.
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
        // The loop ends with server at 7 and the two PUTs take 8 and 9. The call whose client
        // number was ignored therefore still used up a server number.
        QCOMPARE(r["ServerTransactionID"].toInteger(), server + 2);
    }

    // One object per ClientID, made by its first call (a read of the state
    // needs none), found by a GET in any letter case, and by a change only
    // under the standard's spelling.
    void clientIdentity()
    {
        Connection c = connection();
        c.get("/api/v1/focuser/0/connected?ClientID=7");
        QCOMPARE(host->liveObjects(), std::size_t(0));
        // The first maxstep creates the object for client 7. The second spells the parameter in
        // lower case and has to find that same object, so the count stays at 1.
        c.get("/api/v1/focuser/0/maxstep?ClientID=7");
        c.get("/api/v1/focuser/0/maxstep?clientid=7");
        QCOMPARE(host->liveObjects(), std::size_t(1));
        // The lower-case name is ignored in a PUT, so this call counts as one without an ID and
        // creates a second object instead of using that of client 7.
        c.put("/api/v1/focuser/0/halt", "clientid=7");
        QCOMPARE(host->liveObjects(), std::size_t(2)); // the shared object of clients without an ID
        // No ID, the ID 0 and an ID that is no number all lead to the shared object the PUT has
        // just made, so the count stays at 2.
        c.get("/api/v1/focuser/0/maxstep");
        c.get("/api/v1/focuser/0/maxstep?ClientID=0");
        c.get("/api/v1/focuser/0/maxstep?ClientID=junk");
        QCOMPARE(host->liveObjects(), std::size_t(2));
    }

    // Checks the JSON type of each Value as well as its content, because a client that expects a
    // number or a boolean cannot use a string that merely looks like one.
    void typedValues()
    {
        Connection c = connection();
        // The driver's "V2" goes out as a number.
        const QJsonValue version = c.get("/api/v1/focuser/0/interfaceversion").json()["Value"];
        // QJsonValue reports a number of either kind as a double, so this is the test for "a
        // number". A string "2" would fail here.
        QVERIFY(version.isDouble());
        QCOMPARE(version.toInt(), 2);
        QCOMPARE(c.get("/api/v1/focuser/0/supportedactions").json()["Value"].toArray(),
                 (QJsonArray{"do_tempcomp", "GotoStoredPosition"}));
        const QJsonValue connected = c.get("/api/v1/focuser/0/connected").json()["Value"];
        // Has to be checked first: toBool() returns false for anything that is not a boolean, so
        // the next line alone would also pass for a missing Value.
        QVERIFY(connected.isBool());
        QVERIFY(!connected.toBool());
        const Answer a = c.get("/api/v1/focuser/0/name");
        QCOMPARE(a.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!a.json()["Value"].toString().isEmpty());
    }

    void deviceErrors_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("message"); // empty: any

        // The absolute flag is the focuser kind to set before the request. The number is written
        // in hexadecimal here but travels as a plain JSON integer, so 0x407 arrives as 1031.
        const auto row = [](const char *name, const char *verb, const char *member, const QByteArray &body,
                            bool absolute, int number, const QString &message) {
            QTest::newRow(name) << QByteArray(verb) << QByteArray(member) << body << absolute << number << message;
        };
        const QString notConnected = "The scope is not connected";
        row("position", "GET", "position", {}, true, 0x407, notConnected);
        row("ismoving", "GET", "ismoving", {}, true, 0x407, notConnected);
        row("move", "PUT", "move", "Position=10", true, 0x407, notConnected);
        row("halt", "PUT", "halt", {}, true, 0x407, notConnected);
        row("do_tempcomp", "PUT", "action", "Action=do_tempcomp&Parameters=", true, 0x407, notConnected);
        row("go to a stored position", "PUT", "action", "Action=GotoStoredPosition&Parameters=1", true, 0x407,
            notConnected);
        // The driver is not connected here either, yet the answer is 0x401 and not 0x407: the
        // parameter is checked before the connection. The row above, with the valid position 1,
        // gets as far as the connection check.
        row("stored position that is no number", "PUT", "action", "Action=GotoStoredPosition&Parameters=two", true,
            0x401, "Parameters must be a stored position, 0 to 4, not \"two\"");
        // Here too the order shows: a relative focuser has no Position at all, and that is
        // reported ahead of the missing connection.
        row("position of a relative focuser", "GET", "position", {}, false, 0x400,
            "Property Position is not implemented by this telescope driver object.");
        row("unknown action", "PUT", "action", "Action=focus_harder&Parameters=", true, 0x40C, "");
        row("commandblind", "PUT", "commandblind", "Command=x&Raw=true", true, 0x400, "");
        row("commandbool", "PUT", "commandbool", "Command=x&Raw=true", true, 0x400, "");
        row("commandstring", "PUT", "commandstring", "Command=x&Raw=true", true, 0x400, "");
        // clang-format on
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

        // Set directly in the driver's state, and before the request, since the answer to a read
        // of position depends on it.
        fx->s.g_bAbsolute = absolute;
        Connection c = connection();
        const Answer a = c.request(verb, "/api/v1/focuser/0/" + member, body);
        // The HTTP status speaks only for the request, which was well formed. The device's refusal
        // is carried by ErrorNumber inside the JSON.
        QCOMPARE(a.status, 200);
        const QJsonObject r = a.json();
        QCOMPARE(r["ErrorNumber"].toInt(), number);
        if (message.isEmpty())
            QVERIFY(!r["ErrorMessage"].toString().isEmpty());
        else
            QCOMPARE(r["ErrorMessage"].toString(), message);
        // A Value beside an error could be taken for a real reading, such as position 0, so the
        // key must be absent and not just zero or null.
        QVERIFY(!r.contains("Value"));
        QVERIFY(!fx->s.g_bPendingMove);
    }

    // These paths describe the server and not a focuser, so they work without a ClientID and
    // create no client object, while their answers draw on the same transaction counter.
    void management()
    {
        Connection c = connection();
        QJsonObject r = c.get("/management/apiversions?ClientTransactionID=5").json();
        // Version 1 is the only one announced, which agrees with the refusal of /api/v2 among the
        // refused requests.
        QCOMPARE(r["Value"].toArray(), QJsonArray{1});
        QCOMPARE(r["ClientTransactionID"].toInteger(), 5);
        QCOMPARE(r["ServerTransactionID"].toInteger(), 1);

        const QJsonObject d = c.get("/management/v1/description").json()["Value"].toObject();
        for (const char *key : {"ServerName", "Manufacturer", "ManufacturerVersion", "Location"})
            QVERIFY2(d[key].isString(), key);

        const QJsonArray devices = c.get("/management/v1/configureddevices").json()["Value"].toArray();
        QCOMPARE(devices.size(), 1);
        const QJsonObject dev = devices[0].toObject();
        QCOMPARE(dev["DeviceType"].toString(), QStringLiteral("Focuser"));
        // The default of -1 keeps a missing DeviceNumber from passing as device 0.
        QCOMPARE(dev["DeviceNumber"].toInt(-1), 0);
        QVERIFY(!dev["DeviceName"].toString().isEmpty());
        QCOMPARE(dev["UniqueID"].toString(), service->uniqueId());
        QVERIFY(!service->uniqueId().isEmpty());

        // The server-wide page and the device's own page are held to the same checks. The settings
        // path is compared in its HTML-escaped form, as a character like & in a folder name would
        // appear on the page.
        for (const QByteArray path : {"/setup", "/setup/v1/focuser/0/setup"}) {
            const Answer page = c.get(path);
            QCOMPARE(page.status, 200);
            QVERIFY(page.header("Content-Type").startsWith("text/html"));
            QVERIFY(page.body.contains(fx->profile.filePath().toHtmlEscaped().toUtf8()));
        }
        QCOMPARE(host->liveObjects(), std::size_t(0));
    }

    void setupPage_data()
    {
        // clang-format off
        QTest::addColumn<bool>("fromThisMachine");
        QTest::newRow("a peer on this machine") << true;
        QTest::newRow("a peer on the network") << false;
        // clang-format on
    }

    // The page names the driver, its maker and versions; where the settings
    // live only a peer on this machine is told.  No other site may show it
    // in a frame.
    void setupPage()
    {
        QFETCH(bool, fromThisMachine);
        const QHostAddress lan = test::nonLoopbackAddress();
        // This comes before the two rows differ, so without a second address the local row is
        // skipped as well.
        if (lan.isNull())
            QSKIP("this machine has no address but loopback to be a network peer from");
        // Replaces the service from init(), which listens on loopback alone. Bound to every IPv4
        // address, one service can be reached both ways, and its port must be read after this
        // line.
        startService(QHostAddress(QHostAddress::AnyIPv4));
        // The network row uses this machine's own non-loopback address on both ends, so the
        // service sees a peer that is not loopback although no second machine takes part.
        Connection c(service->port(), fromThisMachine ? QHostAddress(QHostAddress::LocalHost) : lan,
                     fromThisMachine ? QHostAddress() : lan);
        for (const QByteArray path : {"/setup", "/setup/v1/focuser/0/setup"}) {
            const Answer a = c.get(path);
            QCOMPARE(a.status, 200);
            QVERIFY(a.header("Content-Type").startsWith("text/html"));
            // Two headers for one rule: frame-ancestors is the current form, and X-Frame-Options
            // serves browsers that do not know it.
            QCOMPARE(a.header("X-Frame-Options"), QByteArray("DENY"));
            QCOMPARE(a.header("Content-Security-Policy"), QByteArray("frame-ancestors 'none'"));
            const QString page = QString::fromUtf8(a.body);
            // The last text includes the angle brackets, so the maker has to be the whole content
            // of an element. Without them it would already be found inside the driver's name.
            for (const char *text : {"ZEPRA KELTO", "ZEPRA KELTO Stepper Focuser Controller", "6.0.4", ">ZEPRA<"})
                QVERIFY2(page.contains(QLatin1String(text)), text);
            // Compared with the flag instead of just verified, so one line demands the path for a
            // local peer and its absence for a network peer.
            QCOMPARE(page.contains(fx->profile.filePath().toHtmlEscaped()), fromThisMachine);
            QCOMPARE(page.contains(QStringLiteral("id=\"settingsFile\"")), fromThisMachine);
        }
        QCOMPARE(host->liveObjects(), std::size_t(0));
    }

    void hostHeader_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("hostLine"); // the whole header line, "" for none
        QTest::addColumn<bool>("served");

        // Builds the complete header line including its line end, so the row without a Host header
        // can pass an empty string and leave the line out altogether.
        const auto host = [](const char *name, const QByteArray &value, bool served) {
            QTest::newRow(name) << "Host: " + value + "\r\n" << served;
        };
        host("IPv4 address", "127.0.0.1", true);
        host("IPv4 address and port", "127.0.0.1:11111", true);
        // An address literal is served even if it is not one of this machine's. Rebinding depends
        // on a name whose DNS entry can be changed, and a literal has none.
        host("another IPv4 address", "192.168.1.20", true);
        host("IPv6 address", "[::1]", true);
        host("IPv6 address and port", "[::1]:11111", true);
        host("localhost", "localhost", true);
        host("localhost in capitals with a port", "LOCALHOST:8080", true);
        host("localhost with its trailing dot", "localhost.", true);
        // The name is asked of the system, so this row tests a different value on each machine.
        host("this machine's name", QHostInfo::localHostName().toUtf8(), true);
        host("a name of the allow list", "observatory.lan", true);
        host("a name of the allow list, any case, a port", "Observatory.LAN:11111", true);
        QTest::newRow("no Host header") << QByteArray() << true;

        host("a web page's name", "evil.example", false);
        host("a web page's name with the port", "evil.example:11111", false);
        // This row and the two after it begin with an accepted host and go on. They fail if the
        // check ever compares only the start of the name.
        host("localhost as a subdomain", "localhost.evil.example", false);
        host("an address as a subdomain", "127.0.0.1.evil.example", false);
        host("an allowed name as a subdomain", "observatory.lan.evil.example", false);
        // 0x7f is 127, so some resolvers would read this as loopback. Only the plain decimal form
        // counts as an address here.
        host("a hexadecimal address", "0x7f.0.0.1", false);
        // Without brackets the colons of an IPv6 address cannot be told from the one before a
        // port, so the form is refused.
        host("IPv6 without brackets", "::1", false);
        host("IPv6 without its closing bracket", "[::1", false);
        host("a port that is not a number", "127.0.0.1:http", false);
        // A header that is present but empty is refused, unlike a header that is missing, which is
        // served.
        host("empty", "", false);
        // clang-format on
    }

    // A request must name this machine as a client that meant to reach it
    // would: a web page that rebound its own name to this address is
    // refused, whatever it asks, and no answer of any kind lets another
    // site read it.
    void hostHeader()
    {
        QFETCH(QByteArray, hostLine);
        QFETCH(bool, served);

        // Restarts the service with the one allowed name that the rows rely on. The connection is
        // made further down, so it reaches this service and not the one from init().
        startService(QHostAddress(QHostAddress::LocalHost), {"observatory.lan"});
        // One message is registered although four requests are refused, because refusals close
        // together are logged once.
        if (!served)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("refused a request from 127\\.0\\.0\\.1 for the host"));
        Connection c = connection();
        const QByteArray origin = "Origin: http://evil.example\r\n";
        // One request of each kind a web page could cause: a read, a change, the setup page and
        // the preflight that browsers send before a cross-site PUT. The Content-Length of 10 is
        // the length of Position=5.
        const QList<QByteArray> requests{
            "GET /api/v1/focuser/0/connected HTTP/1.1\r\n" + hostLine + origin + "\r\n",
            "PUT /api/v1/focuser/0/move HTTP/1.1\r\n" + hostLine + origin +
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 10\r\n\r\nPosition=5",
            "GET /setup HTTP/1.1\r\n" + hostLine + origin + "\r\n",
            "OPTIONS /api/v1/focuser/0/move HTTP/1.1\r\n" + hostLine + origin +
                "Access-Control-Request-Method: PUT\r\n\r\n",
        };
        for (const QByteArray &r : requests) {
            const Answer a = c.raw(r);
            if (served) {
                // A served host does not make the preflight succeed: OPTIONS is a verb the
                // interface does not use and gets 400. The move gets 200 because its refusal, not
                // connected, is inside the JSON.
                QVERIFY2(a.status == 200 || (r.startsWith("OPTIONS") && a.status == 400), qPrintable(a.head));
            } else {
                QCOMPARE(a.status, 403);
                QVERIFY(a.header("Content-Type").startsWith("text/plain"));
                QVERIFY(a.body.startsWith("Refused: the request names the host"));
            }
            // Without these headers a browser withholds the answer from a page of another site, so
            // they must be missing from served answers as well as refused ones.
            for (const QByteArray h : {"Access-Control-Allow-Origin", "Access-Control-Allow-Methods"})
                QVERIFY2(!a.hasHeader(h), h.constData());
        }
        // The one object of a served row comes from the move, which names no client and so uses
        // the shared object. Reading connected, the setup page and the preflight create none.
        QCOMPARE(host->liveObjects(), std::size_t(served ? 1 : 0));
        QVERIFY(!fx->s.g_bPendingMove);
    }

    // Anyone can send refused requests without end; the log tells of them
    // once in a while, not once each.
    void refusalsAreLoggedNowAndThen()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused a request .* for the host \"evil.example\""));
        // The line above swallows one matching warning, and this one fails the test on any further
        // one. Together they demand exactly one log entry for the fifty refusals.
        QTest::failOnWarning(QRegularExpression("refused a request"));
        Connection c = connection();
        for (int i = 0; i < 50; ++i)
            QCOMPARE(c.raw("GET /setup HTTP/1.1\r\nHost: evil.example\r\n\r\n").status, 403);
    }

    // The ID has to come back from the settings on disk: the old service is destroyed, and the new
    // one reads through a newly opened store.
    void uniqueIdKeptAcrossRestarts()
    {
        const QString first = service->uniqueId();
        // The ID was copied out beforehand because the service goes away here. The plain pointer
        // is cleared with it, so nothing can reach the destroyed object.
        alpacaDriver->service.reset();
        service = nullptr;
        // A fresh store on the same folder, as the next start reads it.
        ProfileStore reopened(fx->dir.path());
        AlpacaService restarted(*gateway, reopened, reopened.filePath());
        QVERIFY(restarted.start(test::loopbackNetwork()));
        Connection c(restarted.port());
        const QJsonArray devices = c.get("/management/v1/configureddevices").json()["Value"].toArray();
        QCOMPARE(devices[0].toObject()["UniqueID"].toString(), first);
    }

    void wire()
    {
        Connection c = connection();
        // Two requests in one write are answered in order.
        Answer a = c.raw("GET /api/v1/focuser/0/connected?ClientTransactionID=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                         "GET /api/v1/focuser/0/connected?ClientTransactionID=2 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QCOMPARE(a.json()["ClientTransactionID"].toInteger(), 1);
        // Sends nothing and only reads the second answer, which the first call left waiting on the
        // connection.
        a = c.raw(QByteArray());
        QCOMPARE(a.json()["ClientTransactionID"].toInteger(), 2);

        // A body sent in chunks is taken whole.
        a = c.raw("PUT /api/v1/focuser/0/commandblind HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "8\r\nCommand=\r\n17\r\nx&ClientTransactionID=4\r\n0\r\n\r\n");
        // Chunk sizes are hexadecimal: 8 covers "Command=" and 17, which is 23, covers the rest.
        // The split falls between a name and its value, so parsing chunk by chunk would lose the
        // command or the transaction number.
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json()["ClientTransactionID"].toInteger(), 4);

        // "Connection: close" is honoured.
        a = c.request("GET", "/api/v1/focuser/0/connected", {}, "Connection: close\r\n");
        QCOMPARE(a.status, 200);
        // The close can reach this end a little after the answer, so it is waited for and not
        // checked once.
        QTRY_VERIFY(c.closed());

        // What is not HTTP is told so, and the connection closed.
        Connection junk = connection();
        a = junk.raw("\x16\x03\x01 not http at all\r\n\r\n");
        QCOMPARE(a.status, 400);
        QVERIFY(junk.waitClosed());
        // A new connection is answered normally, so the junk cost only the connection it came on.
        QCOMPARE(connection().get("/api/v1/focuser/0/connected").status, 200);
    }

    // A request far over the limit is cut off while it arrives: answered
    // 413, closed, and never buffered whole.
    void oversizedRequest()
    {
        Connection c = connection();
        // About 4 MiB, some 64 times the limit, so that the refusal has to come while most of the
        // body is still on its way.
        const QByteArray body = "Position=5&x=" + QByteArray(4 * 1024 * 1024, 'x');
        const Answer a = c.raw("PUT /api/v1/focuser/0/move HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QCOMPARE(a.status, 413);
        QTRY_VERIFY(c.closed());
        QVERIFY(!fx->s.g_bPendingMove);
        QCOMPARE(host->liveObjects(), std::size_t(0));

        // An endless header is cut off the same way.
        Connection h = connection();
        // The header is never ended by a blank line, so the request never becomes complete. Only
        // counting the bytes as they arrive can produce this 413.
        QCOMPARE(h.raw("GET /api/v1/focuser/0/connected HTTP/1.1\r\nX-Pad: " + QByteArray(200 * 1024, 'y')).status,
                 413);
        // Both connection objects are still in scope, so the count can reach 0 only if the service
        // itself lets go of them after a refusal.
        QTRY_COMPARE(service->openConnections(), 0);
    }

    // Many requests, connections and made-up client IDs leave nothing
    // behind but a bounded set of client objects.
    void flood()
    {
        {
            // The braces around this block end the connection before the count is checked further
            // down; left open, it would keep that count from reaching 0.
            Connection c = connection();
            for (int i = 0; i < 500; ++i)
                QCOMPARE(c.get("/api/v1/focuser/0/connected").status, 200);
        }
        for (int i = 0; i < 100; ++i) {
            Connection c = connection();
            QCOMPARE(c.get("/api/v1/focuser/0/frobnicate").status, 400);
        }
        QTRY_COMPARE(service->openConnections(), 0);

        // Client objects stay within the registry's bound, and a ClientID that
        // made one and never connected gives way to a new one: made-up IDs
        // (a web page's image requests will do) never keep a client out.
        {
            Connection c = connection();
            const std::size_t max = std::size_t(ClientRegistry::DefaultMaxClients);
            // The 500 IDs must stay well above the registry's bound. With fewer IDs than the bound
            // the set would never fill, and the equality after the loop would fail.
            for (int id = 1; id <= 500; ++id) {
                const QByteArray target = "/api/v1/focuser/0/maxstep?ClientID=" + QByteArray::number(id);
                // Past the bound each new ID still gets error 0, so room is made by dropping an
                // object that never connected, not by refusing the newcomer.
                QCOMPARE(c.get(target).json()["ErrorNumber"].toInt(), 0);
                QVERIFY(host->liveObjects() <= max);
            }
            QCOMPARE(host->liveObjects(), max);
            // Client 1 was the first of the 500. It must be served again, and the count must stay
            // at the bound whether its object was kept or has to be made anew.
            QCOMPARE(c.get("/api/v1/focuser/0/maxstep?ClientID=1").json()["ErrorNumber"].toInt(), 0);
            QCOMPARE(host->liveObjects(), max);
        }
        QTRY_COMPARE(service->openConnections(), 0);
    }
};

// Supplies main() with the application object the sockets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_AlpacaServer)
#include "tst_AlpacaServer.moc"
