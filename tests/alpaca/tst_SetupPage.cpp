// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/AlpacaSettings.h"
#include "core/SetupCheck.h"
#include "core/Trace.h"
#include "support/AlpacaFixture.h"
#include "support/RawHttp.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <memory>
#include <mutex>

using namespace kelto;

namespace {

using Answer = test::HttpAnswer;
using Connection = test::RawHttpConnection;

const QByteArray SettingsPath = "/setup/v1/focuser/0/settings";
// What a browser adds to a request of the page itself.
const QByteArray FromThePage = "Origin: http://127.0.0.1\r\nSec-Fetch-Site: same-origin\r\n";

// A value that is not a list gives an empty list, so a missing "messages" member shows up as a
// failed comparison.
QStringList strings(const QJsonValue &list)
{
    QStringList texts;
    for (const QJsonValue &v : list.toArray())
        texts << v.toString();
    return texts;
}

// The lines the driver logs while this lives.
class LogCapture {
public:
    LogCapture()
    {
        // The pointer is set before the handler is installed, because take() finds its object only
        // through it.
        instance = this;
        m_previous = qInstallMessageHandler(&LogCapture::take);
    }
    ~LogCapture()
    {
        // The reverse of the constructor's order: the old handler is back in place before the
        // pointer is cleared.
        qInstallMessageHandler(m_previous);
        instance = nullptr;
    }
    QStringList lines(const char *category) const
    {
        // The lines are copied out under the lock, so the caller can go through them while more
        // messages arrive. A category that never logged gives an empty list.
        const std::lock_guard lock(m_mutex);
        return m_lines.value(QLatin1String(category));
    }

private:
    // Qt takes a plain function as message handler, hence a static method that reaches the object
    // through the instance pointer. It can be called from whichever thread logs.
    static void take(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (instance) {
            const std::lock_guard lock(instance->m_mutex);
            instance->m_lines[QLatin1String(context.category ? context.category : "default")] << text;
        }
        // Debug lines are only collected; warnings and above also go on to the previous handler,
        // so they still show in the test's output. The lock has been released by now.
        if (type != QtDebugMsg && instance)
            instance->m_previous(type, context, text);
    }

    // One pointer for the whole program, so only one LogCapture may live at a time.
    static inline LogCapture *instance = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QHash<QString, QStringList> m_lines;
};

} // namespace

// The setup page's own resources over real HTTP on loopback: the setup
// taken by the dialog's rules, all or nothing, only from whom may change
// it; the traces; the night's history; the operator's messages.
class tst_SetupPage : public QObject, test::AlpacaFixtureHolder {
    Q_OBJECT

    void startService(const QHostAddress &bind = QHostAddress(QHostAddress::LocalHost), bool remoteSetup = false,
                      const QStringList &simArgs = {})
    {
        // The fixture's loopback settings are the base, and only the address and the remote
        // permission are changed for the row at hand.
        alpaca::AlpacaSettings network = test::loopbackNetwork();
        network.bindAddress = bind;
        network.allowRemoteSetup = remoteSetup;
        startDriver(simArgs, true, {}, network);
    }

    // A driver reached from this computer, or from its network address as
    // another computer reaches it; null when there is no such address.
    std::unique_ptr<Connection> peer(bool fromNetwork, bool remoteSetup)
    {
        const QHostAddress lan = test::nonLoopbackAddress();
        // This is checked before the driver starts, so a skipped row leaves nothing running.
        if (fromNetwork && lan.isNull())
            return nullptr;
        // A driver bound to loopback cannot be reached at the network address, so the network case
        // listens on all IPv4 interfaces.
        startService(fromNetwork ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(QHostAddress::LocalHost),
                     remoteSetup);
        return std::make_unique<Connection>(service->port(), fromNetwork ? lan : QHostAddress(QHostAddress::LocalHost),
                                            fromNetwork ? lan : QHostAddress());
    }

    QByteArray fileBytes() const
    {
        // The tests compare these bytes from before and after a refused request, so even a rewrite
        // of the file with equal values would be noticed if its layout changed.
        QFile file(fx->profile.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The requests that follow must carry the same client ID: most tests use the default 9, the
    // trace test passes 5.
    Answer connectClient(Connection &c, int client = 9)
    {
        return c.raw(
            test::formPut("/api/v1/focuser/0/connected", "Connected=true&ClientID=" + QByteArray::number(client)),
            30000);
    }

private slots:
    // Runs after each test and each data row, failed ones included. The trace switches are set
    // without reference to a driver, so a trace left on would carry over into the next test.
    void cleanup()
    {
        trace::setOn(trace::Trace::Device, false);
        trace::setOn(trace::Trace::Clients, false);
        stopDriver();
    }

    void refusedEntries_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("member");
        // The text is pasted into the request body unquoted, so a row decides whether it sends a
        // JSON string, a number or a flag.
        QTest::addColumn<QByteArray>("value"); // as JSON
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("fieldText"); // what the field shows afterwards

        const QString maxInc = "invalid input in Max Increment, must be 1000 > MaxInc > 0";
        // Two rules speak up in turn: the text is not a number, and what is left is not above 0.
        // The field then shows 36000 instead of the bad text.
        QTest::newRow("MaxStep abc") << QByteArray("MaxStep") << QByteArray("\"abc\"")
                                     << QStringList{"invalid input in Maximum Position",
                                                    "invalid input in Maximum Position, must be > 0"}
                                     << "36000";
        // Sent as a JSON number it meets the same rules as text. It converts, so only the range
        // message comes, and the field keeps the 0.
        QTest::newRow("MaxStep 0 as a number") << QByteArray("MaxStep") << QByteArray("0")
                                               << QStringList{"invalid input in Maximum Position, must be > 0"} << "0";
        // Both bounds are exclusive: 1000 is refused, and the field is corrected to 999, the
        // highest value allowed.
        QTest::newRow("MaxInc 1000") << QByteArray("MaxInc") << QByteArray("\"1000\"") << QStringList{maxInc}
                                     << "999";
        QTest::newRow("MaxInc abc: told twice") << QByteArray("MaxInc") << QByteArray("\"abc\"")
                                                << QStringList{maxInc, maxInc} << "40";
        // The value is rounded before the range check: 0.4 becomes 0, which lies below 1, and the
        // field is set to 10.
        QTest::newRow("FastModeDelay 0.4 rounds to 0")
            << QByteArray("FastModeDelay") << QByteArray("\"0.4\"")
            << QStringList{"Invalid input in Max Step Rate time, must be: 1 <= MaxStepRate <= 250, now set to 10"}
            << "10";
        // The phases run from 0 to 5, so 6 is the first one refused, and the field goes back to 0.
        QTest::newRow("phaseSelect 6") << QByteArray("phaseSelect") << QByteArray("\"6\"")
                                       << QStringList{"invalid input in Phase select, 0 through 5, 0-1-2fwd,3-4-5rev"}
                                       << "0";
        QTest::newRow("TempMax 0") << QByteArray("TempMax") << QByteArray("\"0\"")
                                   << QStringList{"invalid input in Delta T, must be > 0"} << "5";
        // Two messages as for MaxStep, but this field keeps the text that was typed.
        QTest::newRow("TempSteps abc") << QByteArray("TempSteps") << QByteArray("\"abc\"")
                                       << QStringList{"invalid input in Steps/DeltaT",
                                                      "invalid input in Steps/DeltaT, must be > 0"}
                                       << "abc";
        // One past the limit of 300; the field is left uncorrected.
        QTest::newRow("TempAvgCnt 301") << QByteArray("TempAvgCnt") << QByteArray("\"301\"")
                                        << QStringList{"invalid input in Temp Avg Count, must be 1 through 300"}
                                        << "301";
        QTest::newRow("BacklashComp abc") << QByteArray("BacklashComp") << QByteArray("\"abc\"")
                                          << QStringList{"invalid input in Backlash steps"} << "abc";
        // The dialog refuses -9999 without a word; the page says why.
        QTest::newRow("BacklashComp -9999")
            << QByteArray("BacklashComp") << QByteArray("\"-9999\"")
            << QStringList{"-9999 cannot be taken: it is the value that stands for a refused entry"} << "-9999";
        // The value carries a second member with it, so the body holds both flags as true. The
        // problem is expected under HalfStep, and the null text skips the field check.
        QTest::newRow("Half Step and Full Torque together")
            << QByteArray("HalfStep") << QByteArray("true, \"FullTorque\": true")
            << QStringList{"Half Step and Full Torque exclude each other: tick one of them"} << QString();
        // The dialog carries these in hidden fields; the page sends them
        // only with a corrective value the dialog gave.
        QTest::newRow("StepTime 300, hidden in the dialog")
            << QByteArray("StepTime") << QByteArray("\"300\"")
            << QStringList{"invalid input in Step Time On, must be: MaxStepRate <= StepTime <= 250, now set to 73"}
            << "73";
        QTest::newRow("StepSize abc, hidden in the dialog")
            << QByteArray("StepSize") << QByteArray("\"abc\"")
            << QStringList{"invalid input in StepSize", "invalid input in StepSize, must be > 0"} << "10";
        QTest::newRow("COM 37") << QByteArray("ComPort") << QByteArray("37")
                                << QStringList{"The serial port is one of COM 1 to COM 36"} << QString();
        // clang-format on
    }

    // The dialog's own rules and texts, reached from the page; a setup with
    // one refused entry stores nothing, the good entries beside it
    // included.
    void refusedEntries()
    {
        QFETCH(QByteArray, member);
        QFETCH(QByteArray, value);
        QFETCH(QStringList, messages);
        QFETCH(QString, fieldText);

        startService();
        Connection c(service->port());
        // The file and the live value are noted before the request, so both can be shown to be
        // untouched by it.
        const QByteArray before = fileBytes();
        const qint32 maxInc = fx->s.g_lMaxInc;
        // MaxInc 500 and Absolute false are good entries sent along with the bad one. In the
        // MaxInc rows the member occurs twice in the body, and the expected messages require that
        // the later value counts.
        const Answer a = c.raw(test::jsonPut(SettingsPath, "{\"MaxInc\": \"500\", \"Absolute\": false, \"" + member +
                                                               "\": " + value + "}"));
        QCOMPARE(a.status, 422);
        const QJsonObject problems = a.json()["problems"].toObject();
        QVERIFY2(problems.contains(QString::fromLatin1(member)), a.body.constData());
        const QJsonObject p = problems[QString::fromLatin1(member)].toObject();
        QCOMPARE(strings(p["messages"]), messages);
        // Only a null QString skips this check; an empty but non-null text would still be
        // compared.
        if (!fieldText.isNull())
            QCOMPARE(p["text"].toString(), fieldText);
        QCOMPARE(fileBytes(), before);
        // Besides the file, the values in use must stay as they were. Absolute was sent as false,
        // so finding it true shows that the good entry was dropped too.
        QCOMPARE(fx->s.g_lMaxInc, maxInc);
        QVERIFY(fx->s.g_bAbsolute);
        // The texts go back in the answer only: none of them may come up as a message on the
        // driver's own computer.
        QVERIFY(fx->messages.texts.isEmpty());
    }

    void malformedSetups_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");

        QTest::newRow("not JSON") << QByteArray("MaxInc=500") << "A setup is a JSON object of the members it changes";
        QTest::newRow("a member the page has not")
            << QByteArray("{\"CanTemp\": true}") << "The setup has no member \"CanTemp\"";
        // Flags are not converted from text, whereas numbers may come as text.
        QTest::newRow("a flag as text") << QByteArray("{\"Absolute\": \"false\"}") << "Absolute must be true or false";
        QTest::newRow("a number as a list") << QByteArray("{\"MaxInc\": [500]}")
                                            << "MaxInc must be a number, or its text";
        // clang-format on
    }

    void malformedSetups()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        startService();
        Connection c(service->port());
        const QByteArray before = fileBytes();
        const Answer a = c.raw(test::jsonPut(SettingsPath, body));
        // A body of the wrong form gets 400 and one plain sentence; 422 with a list of problems is
        // for a well-formed setup whose values break a rule.
        QCOMPARE(a.status, 400);
        QCOMPARE(QString::fromUtf8(a.body), reason);
        QCOMPARE(fileBytes(), before);
    }

    // Taken whole: the keys stored, the port and its device, what a client
    // reads, and the push on the next tick, Reset Position's position with it.
    void acceptedSetupIsTakenAndPushed()
    {
        startService();
        Connection c(service->port());
        QCOMPARE(connectClient(c).json()["ErrorNumber"].toInt(), 0);
        // Connecting has already sent commands to the device. They are cleared so that the ones
        // found below come from the saved setup.
        fx->sim.clearReceived();
        // MaxStep goes as a number and MaxInc as text, and both forms are taken. The port path is
        // the simulator's own, so the driver still talks to it after the save.
        const Answer a =
            c.raw(test::jsonPut(SettingsPath, "{\"Absolute\": true, \"MaxStep\": 30000, \"MaxInc\": \"500\", "
                                              "\"CoilsOff\": false, \"ResetPosition\": true, "
                                              "\"ComPort\": 2, \"PortPath\": \"" +
                                                  fx->sim.devicePath().toUtf8() + "\"}"));
        QCOMPARE(a.status, 200);
        QVERIFY(a.json()["saved"].toBool());
        QCOMPARE(a.json()["members"].toObject()["MaxInc"].toString(), QStringLiteral("500"));
        // The store holds text whatever form the request used: the number 30000 reads back as
        // "30000" and the flags as "True" and "False".
        QCOMPARE(fx->storedValue("MaxInc"), QStringLiteral("500"));
        QCOMPARE(fx->storedValue("MaxStep"), QStringLiteral("30000"));
        QCOMPARE(fx->storedValue("CoilsOff"), QStringLiteral("False"));
        QCOMPARE(fx->storedValue("Absolute"), QStringLiteral("True"));
        // Keys the page does not show are stored as they stand, as the
        // dialog's OK stores them.
        QCOMPARE(fx->storedValue("StepTime"), QString::number(fx->s.g_lStepTime));

        // Half the new maximum, sent with the motor settings.
        QTRY_VERIFY(fx->receivedCommands().contains(":CP+015000#"));
        // The list is taken after the wait, since the commands go out on a later tick and not
        // during the request.
        const QByteArrayList sent = fx->receivedCommands();
        QVERIFY2(sent.contains(":CC0#"), sent.join(' ').constData());
        // 30000 / 2 = 15000, the same number the command carries with its sign and six digits.
        QCOMPARE(fx->sim.position(), 15000);

        // The client reads the new limits over the connection it already has, without connecting
        // again.
        const Answer maxInc = c.get("/api/v1/focuser/0/maxincrement?ClientID=9");
        QCOMPARE(maxInc.json()["Value"].toInt(), 500);
        const Answer maxStep = c.get("/api/v1/focuser/0/maxstep?ClientID=9");
        QCOMPARE(maxStep.json()["Value"].toInt(), 30000);
        // Its moves are held to the new maximum.
        const Answer beyond = c.raw(test::formPut("/api/v1/focuser/0/move", "Position=30001&ClientID=9"));
        // 30001 is one step past the new maximum. The text is compared letter by letter, spelling
        // included.
        QCOMPARE(beyond.json()["ErrorMessage"].toString(), QStringLiteral("Move requsted beyond limit, aborted"));
    }

    // A new maximum below where an absolute focuser stands is refused as
    // the dialog refuses it, unless Reset Position moves the position to
    // half of it.
    void maximumBelowThePosition()
    {
        startService();
        Connection c(service->port());
        QCOMPARE(connectClient(c).json()["ErrorNumber"].toInt(), 0);
        QCOMPARE(c.raw(test::formPut("/api/v1/focuser/0/move", "Position=12000&ClientID=9")).status, 200);
        // Both conditions are needed: the position can already read 12000 while the move still
        // counts as under way.
        QTRY_VERIFY_WITH_TIMEOUT(fx->s.g_lPosition == 12000 && !fx->s.motionUnderWay, 20000);
        // Waits until the driver has no reason left to refuse a setup, so the refusal that follows
        // is about the value alone.
        QTRY_VERIFY(setupRefusal(fx->s).isEmpty());

        const QByteArray before = fileBytes();
        // 10000 is a valid maximum in itself and is refused only because the focuser stands at
        // 12000.
        const Answer refused = c.raw(test::jsonPut(SettingsPath, "{\"MaxStep\": \"10000\"}"));
        QCOMPARE(refused.status, 422);
        QCOMPARE(strings(refused.json()["problems"].toObject()["MaxStep"].toObject()["messages"]),
                 QStringList{"invalid input in Maximum Position, must not be below the current position 12000"});
        QCOMPARE(fileBytes(), before);

        // The same maximum is accepted now: the position becomes 10000 / 2 = 5000, which lies
        // within the new range.
        const Answer reset = c.raw(test::jsonPut(SettingsPath, "{\"MaxStep\": \"10000\", \"ResetPosition\": true}"));
        QCOMPARE(reset.status, 200);
        QCOMPARE(fx->storedValue("MaxStep"), QStringLiteral("10000"));
        QTRY_COMPARE(fx->sim.position(), 5000);
    }

    void whoMayChange_data()
    {
        // clang-format off
        QTest::addColumn<bool>("fromNetwork");
        QTest::addColumn<bool>("remoteSetup");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");

        const QByteArray json = "application/json";
        QTest::newRow("the page, on this computer") << false << false << FromThePage << json << 200;
        // Without an Origin or Sec-Fetch-Site header the request does not come from a browser
        // page, and on this computer that is enough.
        QTest::newRow("a script on this computer") << false << false << QByteArray() << json << 200;
        QTest::newRow("JSON with a charset") << false << false << FromThePage
                                             << QByteArray("application/json; charset=utf-8") << 200;
        QTest::newRow("another site's page") << false << false
                                             << QByteArray("Origin: http://evil.example\r\n") << json << 403;
        // The port is part of an origin, so a page served from 8080 on the same address is
        // foreign.
        QTest::newRow("another port of this computer")
            << false << false << QByteArray("Origin: http://127.0.0.1:8080\r\n") << json << 403;
        // Sec-Fetch-Site is enough for a refusal, even with no Origin to compare.
        QTest::newRow("a cross-site fetch") << false << false << QByteArray("Sec-Fetch-Site: cross-site\r\n")
                                            << json << 403;
        // The Origin alone would pass. Only "same-origin" will do for the other header, so this
        // one is refused.
        QTest::newRow("a same-site fetch from another origin")
            << false << false << QByteArray("Origin: http://127.0.0.1\r\nSec-Fetch-Site: same-site\r\n") << json
            << 403;
        // Browsers send text/plain across sites without a preflight request, while
        // application/json needs one. Insisting on JSON therefore keeps a plain form out, even
        // with headers that would otherwise pass.
        QTest::newRow("a form, which needs no asking first") << false << false << FromThePage
                                                             << QByteArray("text/plain") << 415;
        QTest::newRow("another computer") << true << false << FromThePage << json << 403;
        QTest::newRow("another computer, allowed") << true << true << FromThePage << json << 200;
        // The remote permission covers the page only: without the browser's headers, a request
        // from the network is refused where the same one from loopback is taken.
        QTest::newRow("a script on another computer, allowed") << true << true << QByteArray() << json << 403;
        // clang-format on
    }

    // Who may change the setup: this computer, others only when allowed,
    // and only the page itself or a program on this computer.
    void whoMayChange()
    {
        QFETCH(bool, fromNetwork);
        QFETCH(bool, remoteSetup);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);

        const auto connection = peer(fromNetwork, remoteSetup);
        if (!connection)
            QSKIP("this machine has no address but loopback to be a network peer from");
        Connection &c = *connection;
        const QByteArray before = fileBytes();
        const QByteArray body = "{\"MaxInc\": \"123\"}";
        const Answer a = c.raw("PUT " + SettingsPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
                               "Content-Type: " + contentType +
                               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QCOMPARE(a.status, status);
        // Holds for accepted and refused requests alike: the header would let a script of another
        // site read the answer.
        QVERIFY(!a.hasHeader("Access-Control-Allow-Origin"));
        if (status == 200) {
            QCOMPARE(fx->storedValue("MaxInc"), QStringLiteral("123"));
        } else {
            // A refusal is a plain text reason and must leave the file as it was.
            QVERIFY(a.header("Content-Type").startsWith("text/plain"));
            QCOMPARE(fileBytes(), before);
        }
    }

    void whatOthersSee_data()
    {
        // clang-format off
        QTest::addColumn<bool>("fromNetwork");
        QTest::addColumn<bool>("remoteSetup");
        QTest::addColumn<bool>("mayChange");

        QTest::newRow("this computer") << false << false << true;
        QTest::newRow("another computer") << true << false << false;
        QTest::newRow("another computer, allowed") << true << true << true;
        // clang-format on
    }

    // Everyone sees the values; device paths only who may change them, and
    // where the settings file lies only this computer.
    void whatOthersSee()
    {
        QFETCH(bool, fromNetwork);
        QFETCH(bool, remoteSetup);
        QFETCH(bool, mayChange);

        const auto connection = peer(fromNetwork, remoteSetup);
        if (!connection)
            QSKIP("this machine has no address but loopback to be a network peer from");
        Connection &c = *connection;
        const Answer a = c.get(SettingsPath);
        QCOMPARE(a.status, 200);
        const QJsonObject view = a.json();
        QCOMPARE(view["mayChange"].toBool(), mayChange);
        QCOMPARE(view["members"].toObject()["MaxInc"].toString(), QString::number(fx->s.g_lMaxInc));
        QCOMPARE(view["members"].toObject()["ComPort"].toInt(), 2);
        // The members must be absent altogether, not just empty, for someone who may not change
        // the setup.
        QCOMPARE(view.contains("portPaths"), mayChange);
        QCOMPARE(view.contains("devices"), mayChange);
        const QString paths = QString::fromUtf8(a.body);
        // The whole body is searched, so a device path that slipped into some other member would
        // be found as well.
        QCOMPARE(paths.contains(fx->sim.devicePath()), mayChange);
        // The settings answer leaves out the file's location for everyone, this computer included;
        // only the HTML page below may show it.
        QVERIFY(!paths.contains(fx->profile.filePath()));
        const Answer page = c.get("/setup/v1/focuser/0/setup");
        // This depends on where the request comes from, not on mayChange: another computer with
        // permission still does not see the path. The path is escaped before the search because
        // the page holds it as HTML.
        QCOMPARE(page.body.contains(fx->profile.filePath().toHtmlEscaped().toUtf8()), !fromNetwork);
    }

    // A browser that asks whether another site may send a change is told
    // nothing that would let it.
    void noCrossOriginPermission()
    {
        startService();
        Connection c(service->port());
        // This is the preflight a browser sends before a cross-site PUT with a JSON content type.
        const Answer a = c.raw("OPTIONS " + SettingsPath +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example"
                               "\r\nAccess-Control-Request-Method: PUT\r\nAccess-Control-Request-Headers: "
                               "content-type\r\n\r\n");
        // The refusal alone is not the point: without the Access-Control headers checked below,
        // the browser will not send the PUT at all.
        QCOMPARE(a.status, 405);
        QCOMPARE(a.header("Allow"), QByteArray("GET, PUT"));
        for (const QByteArray header :
             {"Access-Control-Allow-Origin", "Access-Control-Allow-Methods", "Access-Control-Allow-Headers"})
            QVERIFY2(!a.hasHeader(header), header.constData());
    }

    // One setup at a time: while the dialog is open the page's save is
    // refused, and taken once it has closed.
    void refusedWhileTheDialogIsOpen()
    {
        startService();
        Connection c(service->port());
        const QByteArray before = fileBytes();
        Answer during;
        // The timer is set before the click because the click returns only after the dialog has
        // closed. Its lambda runs from the dialog's event loop, tries the save and then presses
        // Cancel to let the click return.
        QTimer::singleShot(0, [&] {
            during = c.raw(test::jsonPut(SettingsPath, "{\"MaxInc\": \"321\"}", FromThePage));
            setupDialogOf(fx->s)->cmdCancel->click();
        });
        handBoxOf(fx->s)->cmdSetup->click();
        QCOMPARE(during.status, 409);
        QCOMPARE(during.json()["refusal"].toString(),
                 QStringLiteral("The setup dialog is open on the driver's computer: finish the setup there first."));
        // The dialog was cancelled, so a change in the file could only have come from the refused
        // save.
        QCOMPARE(fileBytes(), before);

        // The same request goes through now, which shows that the open dialog was the only
        // obstacle.
        QCOMPARE(c.raw(test::jsonPut(SettingsPath, "{\"MaxInc\": \"321\"}", FromThePage)).status, 200);
        QCOMPARE(fx->storedValue("MaxInc"), QStringLiteral("321"));
    }

    // Each trace is switched from the page and writes its lines at once:
    // the device's commands and replies, the clients' calls and answers.
    void tracesFromThePage()
    {
        startService();
        Connection c(service->port());
        LogCapture log;
        // The traces are switched on before the client connects, so that the handshake with the
        // device is among the captured lines.
        const Answer on =
            c.raw(test::jsonPut("/setup/v1/focuser/0/trace", "{\"Device\": true, \"Clients\": true}", FromThePage));
        QCOMPARE(on.status, 200);
        QCOMPARE(on.json()["trace"].toObject(), (QJsonObject{{"Device", true}, {"Clients", true}}));
        QCOMPARE(connectClient(c, 5).json()["ErrorNumber"].toInt(), 0);
        QVERIFY(c.get("/api/v1/focuser/0/position?ClientID=5").status == 200);

        // Matches a time with milliseconds and a blank at the start of the line, such as
        // "21:04:33.120 ".
        const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
        const QStringList device = log.lines("kelto.trace.device");
        for (const QString &line : device)
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
        const QString deviceText = device.join('\n');
        // The handshake and its reply, then the first motor setting.
        for (const char *line : {" -> #", " -> \\x06", " <- S", " -> :CO"})
            QVERIFY2(deviceText.contains(QLatin1String(line)), qPrintable(deviceText));
        const QString clients = log.lines("kelto.trace.clients").join('\n');
        QVERIFY2(clients.contains("Alpaca client 5: PUT connected Connected=true&ClientID=5 -> done"),
                 qPrintable(clients));
        QVERIFY2(
            clients.contains(QStringLiteral("Alpaca client 5: GET position ClientID=5 -> %1").arg(fx->s.g_lPosition)),
            qPrintable(clients));

        // Only Device is named here. A trace that is not named keeps its state, which the last
        // line of this test checks for Clients.
        QCOMPARE(c.raw(test::jsonPut("/setup/v1/focuser/0/trace", "{\"Device\": false}", FromThePage)).status, 200);
        // The count is taken after the switch, and the move then causes traffic with the device.
        // An unchanged count shows that the trace is really off.
        const qsizetype lines = log.lines("kelto.trace.device").size();
        QCOMPARE(c.raw(test::formPut("/api/v1/focuser/0/move", "Position=300&ClientID=5")).status, 200);
        QTRY_COMPARE(fx->sim.position(), 300);
        QCOMPARE(log.lines("kelto.trace.device").size(), lines);
        QVERIFY(trace::isOn(trace::Trace::Clients));
    }

    // The night as the page draws it: samples, a client's move marked, the
    // same in the CSV; the operator's messages with their times.
    void historyAndMessages()
    {
        startService();
        Connection c(service->port());
        QCOMPARE(connectClient(c).json()["ErrorNumber"].toInt(), 0);
        // Noted before the move, because the history's mark must give this position as the
        // starting point.
        const qint32 from = fx->s.g_lPosition;
        QCOMPARE(c.raw(test::formPut("/api/v1/focuser/0/move", "Position=1500&ClientID=9")).status, 200);
        QTRY_COMPARE(fx->sim.position(), 1500);
        // The simulator arrives first; the driver learns of it when it next reads the position, so
        // its own state is waited for separately.
        QTRY_VERIFY(fx->s.g_lPosition == 1500 && !fx->s.motionUnderWay);
        // A sample once the move has ended.
        QTest::qWait(1200);

        const QJsonObject history = c.get("/setup/v1/focuser/0/history").json();
        const QJsonArray marks = history["marks"].toArray();
        // Connecting leaves no mark, so the move is the only one. Its entries 1 to 3 are the kind,
        // the start and the target.
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks[0].toArray()[1].toString(), QStringLiteral("move"));
        QCOMPARE(marks[0].toArray()[2].toInt(), from);
        QCOMPARE(marks[0].toArray()[3].toInt(), 1500);
        const QJsonArray samples = history["samples"].toArray();
        QVERIFY(samples.size() >= 2);
        const QJsonArray last = samples.last().toArray();
        QCOMPARE(last[1].toInt(), 1500);
        QCOMPARE(last[3].toInt(), 1);
        // Times are milliseconds since the epoch. The last sample may be up to five seconds old,
        // which leaves room for a slow machine.
        QVERIFY(qAbs(last[0].toDouble() - double(QDateTime::currentMSecsSinceEpoch())) < 5000);
        // Only what came after a moment.
        const QJsonObject later =
            c.get("/setup/v1/focuser/0/history?after=" + QByteArray::number(qint64(last[0].toDouble()))).json();
        // A new sample may be recorded between the two requests, so one is allowed; the move's
        // mark is older than the given moment and must not come again.
        QVERIFY(later["samples"].toArray().size() <= 1);
        QVERIFY(later["marks"].toArray().isEmpty());

        const Answer csv = c.get("/setup/v1/focuser/0/history.csv");
        QVERIFY(csv.header("Content-Type").startsWith("text/csv"));
        QVERIFY(csv.header("Content-Disposition").startsWith("attachment"));
        QVERIFY(csv.body.startsWith("time_utc,position,temperature_c,connected,event\r\n"));
        // The row of a move leaves the temperature and connected columns empty, hence the run of
        // commas before its text.
        QVERIFY(csv.body.contains(",,,move from " + QByteArray::number(from) + " to 1500\r\n"));
        // Only a sample has 1500 between two commas; in the row of the move it follows a blank and
        // ends the line.
        QVERIFY(csv.body.contains(",1500,"));

        // The device goes away under the poll cycle: the operator is told,
        // and so is the page.
        fx->sim.closePort();
        QTRY_VERIFY_WITH_TIMEOUT(!fx->messages.texts.isEmpty(), 10000);
        const QJsonArray messages = c.get("/setup/v1/focuser/0/messages").json()["messages"].toArray();
        QVERIFY(!messages.isEmpty());
        QCOMPARE(messages[0].toObject()["text"].toString(), fx->messages.texts[0]);
        // Messages are numbered from 1, so their count is also the number of the last one, and
        // asking for what came after it gives an empty list.
        QCOMPARE(messages[0].toObject()["number"].toInt(), 1);
        QVERIFY(qAbs(messages[0].toObject()["time"].toDouble() - double(QDateTime::currentMSecsSinceEpoch())) < 10000);
        QVERIFY(c.get("/setup/v1/focuser/0/messages?after=" + QByteArray::number(messages.size()))
                    .json()["messages"]
                    .toArray()
                    .isEmpty());
    }
};

// The full QTEST_MAIN is needed because the dialog test opens and clicks real widgets.
QTEST_MAIN(tst_SetupPage)
#include "tst_SetupPage.moc"
