// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/CommandProtocol.h"
#include "support/AlpacaFixture.h"
#include "support/BlockingAlpacaClient.h"
#include "support/DriverProcess.h"
#include "support/HeadlessChromium.h"
#include "support/RawHttp.h"
#include "support/SimController.h"
#include "ui/frmHandBoxT.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace kelto;
using test::HeadlessChromium;

namespace {

QString text(const char *id)
{
    return QStringLiteral("document.getElementById('%1').textContent").arg(QLatin1String(id));
}

QString click(const char *id)
{
    return QStringLiteral("document.getElementById('%1').click(), true").arg(QLatin1String(id));
}

// A click as the operator makes it: once the button is enabled (the page
// enables its buttons after its reads of a round are in).
QString clickWhenEnabled(const char *id)
{
    return QStringLiteral("(b => !b.disabled && (b.click(), true))(document.getElementById('%1'))")
        .arg(QLatin1String(id));
}

// Types into a field of the page as the operator would.
QString type(const char *id, const QString &value)
{
    return QStringLiteral("(e => { e.value = '%2'; e.dispatchEvent(new Event('input')); return true; })"
                          "(document.getElementById('%1'))")
        .arg(QLatin1String(id), value);
}

QString domValue(const char *id, const char *name)
{
    return QStringLiteral("document.getElementById('%1').%2").arg(QLatin1String(id), QLatin1String(name));
}

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The commands a push after a setup without Reset Position sends, in their
// order, as the driver state asks for them now: the motor settings, then the
// device's position read.
QByteArrayList pushedNow(const DriverState &s)
{
    return {protocol::setStepTime(s.g_lStepTime),       protocol::setPhaseSelect(s.g_lPhaseSelect),
            protocol::setStepTimeOff(s.g_lStepTimeOff), protocol::setFastModeDelay(s.g_lFastModeDelay),
            protocol::setCoils(s.g_bCoilsOff),          protocol::readPosition()};
}

// `part` stands in `whole` in this order, other commands between them.
bool inOrder(const QByteArrayList &whole, const QByteArrayList &part)
{
    qsizetype at = 0;
    for (const QByteArray &c : part) {
        at = whole.indexOf(c, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}

// A plain INDI client on one connection: elements written, the stream
// read until an element names what is waited for.
class IndiClient {
public:
    explicit IndiClient(quint16 port) { m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port); }

    bool send(const QByteArray &xml)
    {
        if (m_socket.state() != QAbstractSocket::ConnectedState && !m_socket.waitForConnected(5000))
            return false;
        m_socket.write(xml);
        return m_socket.waitForBytesWritten(5000);
    }

    // Reads until the stream holds `text`; all that came so far.
    bool waitFor(const QByteArray &text, int timeoutMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_in.contains(text)) {
            if (clock.elapsed() > timeoutMs)
                return false;
            if (m_socket.waitForReadyRead(200))
                m_in += m_socket.readAll();
        }
        return true;
    }

    QByteArray received() const { return m_in; }

private:
    QTcpSocket m_socket;
    QByteArray m_in;
};

} // namespace

// The setup page as an operator uses it: in a real browser, against a
// driver on the simulated controller, every action a click.  One browser
// serves every test; each starts a driver of its own.
class tst_SetupPageBrowser : public QObject, test::AlpacaFixtureHolder {
    Q_OBJECT

    std::unique_ptr<HeadlessChromium> browser;

    QString pageUrl(const char *path = "/setup") const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(service->port()).arg(QLatin1String(path));
    }

    test::HttpAnswer clientCall(test::RawHttpConnection &c, const QByteArray &member, const QByteArray &form)
    {
        return c.raw(test::formPut("/api/v1/focuser/0/" + member, form + "&ClientID=9"), 30000);
    }

private slots:
    void initTestCase()
    {
        browser = std::make_unique<HeadlessChromium>();
        const QString problem = browser->start(QStringLiteral("about:blank"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void cleanupTestCase() { browser.reset(); }

    void cleanup() { stopDriver(); }

    void controlPanel()
    {
        startDriver({"--speed", "20"});
        HeadlessChromium &browser = *this->browser;
        QVERIFY(browser.navigate(pageUrl()));
        QVERIFY(browser.waitUntil(text("connected") + " === 'no'"));
        QCOMPARE(browser.evaluate(text("maker")).toString(), QStringLiteral("ZEPRA"));

        QVERIFY(browser.waitUntil(clickWhenEnabled("connect")));
        QVERIFY(browser.waitUntil(text("connected") + " === 'yes'", 30000));
        QVERIFY(browser.waitUntil(text("position") + " === '0'"));
        QVERIFY(browser.waitUntil(text("temperature") + ".endsWith('°C')"));

        // Out by the hand box's step.
        const int step = browser.evaluate(text("manualStep")).toString().toInt();
        QVERIFY(step > 0);
        QVERIFY(browser.waitUntil("!" + domValue("stepOut", "disabled")));
        QVERIFY(browser.waitUntil(clickWhenEnabled("stepOut")));
        QVERIFY(browser.waitUntil(text("position") + QStringLiteral(" === '%1' && ").arg(step) + text("moving") +
                                  " === 'no'"));
        QCOMPARE(fx->sim.position(), step);

        // A refused move shows the driver's own text.
        QVERIFY(browser.waitUntil("!" + domValue("move", "disabled")));
        QVERIFY(browser.evaluate("document.getElementById('target').value = '20001', true").toBool());
        QVERIFY(browser.waitUntil(clickWhenEnabled("move")));
        QVERIFY(browser.waitUntil(text("error") + " === 'Move requsted beyond limit, aborted'"));

        // A long move, halted once the page shows it under way.  The move
        // holds the thread from its start: the page is watched, and the
        // halt clicked, from a timer that runs in the driver's pauses.
        const qint32 target = 15000;
        QList<int> seen;
        bool asking = false;
        bool halted = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (asking || halted)
                return;
            asking = true;
            browser.evaluateLater(text("position"), [&](const QJsonValue &v) {
                asking = false;
                bool number = false;
                const int position = v.toString().toInt(&number);
                if (number && (seen.isEmpty() || seen.last() != position))
                    seen << position;
                if (number && position > step + 300 && !halted) {
                    halted = true;
                    browser.evaluateLater(click("halt"), [](const QJsonValue &) {});
                }
            });
        });
        watch.start(50);
        QVERIFY(browser.evaluate("document.getElementById('target').value = '15000', true").toBool());
        QVERIFY(browser.waitUntil(clickWhenEnabled("move")));
        QVERIFY2(QTest::qWaitFor([&] { return halted; }, 60000), "the page never showed the move under way");
        watch.stop();

        QVERIFY(browser.waitUntil(text("moving") + " === 'no'", 30000));
        QTRY_VERIFY(!fx->sim.moving());
        const int stopped = fx->sim.position();
        QVERIFY2(stopped > step + 300 && stopped < target, qPrintable(QString::number(stopped)));
        QVERIFY(browser.waitUntil(text("position") + QStringLiteral(" === '%1'").arg(stopped)));
        // The page followed the motor on its way.
        QVERIFY2(std::count_if(seen.begin(), seen.end(), [&](int p) { return p > step && p < stopped; }) > 0,
                 qPrintable(QString::number(seen.size())));
        QCOMPARE(browser.evaluate(text("error")).toString(), QString());

        // A reloaded page is the same client: still connected, and its
        // disconnect lets go of the link the page made.
        QVERIFY(browser.evaluate("location.reload(), true").toBool());
        QVERIFY(browser.waitUntil(text("connected") + " === 'yes'"));
        QVERIFY(browser.waitUntil(clickWhenEnabled("disconnect")));
        QVERIFY(browser.waitUntil(text("connected") + " === 'no'"));
        QVERIFY(!fx->s.g_bLinked);
    }

    // The setup dialog's fields on the page: a save refused while a move
    // runs, the mode and the largest increment changed (the file, the
    // device and a client all see it), a refused value told as the dialog
    // tells it, with nothing stored.
    void setupFromThePage()
    {
        startDriver({});
        HeadlessChromium &browser = *this->browser;
        test::RawHttpConnection client(service->port());
        QVERIFY(browser.navigate(pageUrl("/setup/v1/focuser/0/setup")));
        QVERIFY(browser.waitUntil(domValue("setupSection", "open") + " && " + domValue("MaxInc", "value") +
                                  QStringLiteral(" === '%1'").arg(fx->s.g_lMaxInc)));
        QVERIFY(browser.evaluate(domValue("Absolute", "checked")).toBool());
        QCOMPARE(browser.evaluate(domValue("ComPort", "value")).toString(), QStringLiteral("2"));
        QCOMPARE(browser.evaluate(domValue("PortPath", "value")).toString(), fx->sim.devicePath());
        QVERIFY(browser.waitUntil(clickWhenEnabled("connect")));
        QVERIFY(browser.waitUntil(text("connected") + " === 'yes'", 30000));
        QCOMPARE(clientCall(client, "connected", "Connected=true").json()["ErrorNumber"].toInt(), 0);

        // Saved while a client's move runs: refused.  The move holds the
        // thread; the click and the halt come from a timer in its pauses.
        const QString busy = QStringLiteral("The focuser is moving: save the setup once it has stopped.");
        test::RawHttpConnection halter(service->port());
        bool clicked = false;
        bool asking = false;
        bool refused = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!clicked && fx->sim.moving()) {
                clicked = true;
                browser.evaluateLater(type("MaxInc", "321") + " && " + click("saveSetup"), [](const QJsonValue &) {});
            }
            if (!clicked || asking || refused)
                return;
            asking = true;
            browser.evaluateLater(text("setupRefusal"), [&](const QJsonValue &v) {
                asking = false;
                if (v.toString() == busy && !refused) {
                    refused = true;
                    halter.write(test::formPut("/api/v1/focuser/0/halt", "ClientID=9"));
                }
            });
        });
        watch.start(20);
        QCOMPARE(client.raw(test::formPut("/api/v1/focuser/0/move", "Position=15000&ClientID=9")).status, 200);
        QVERIFY2(QTest::qWaitFor([&] { return refused; }, 60000), "the save was not refused while moving");
        watch.stop();
        QCOMPARE(halter.raw({}, 30000).json()["ErrorNumber"].toInt(), 0);
        QTRY_VERIFY(!fx->sim.moving());
        QVERIFY(fx->sim.position() < 15000);
        QCOMPARE(fx->storedValue("MaxInc"), QString::number(fx->s.g_lMaxInc));
        QVERIFY(fx->s.g_lMaxInc != 321);
        QVERIFY(browser.waitUntil(text("moving") + " === 'no'"));

        // Relative, and a largest increment of 500.
        fx->sim.clearReceived();
        QVERIFY(browser.evaluate(click("Relative") + " && " + type("MaxInc", "500") + " && " + click("saveSetup"))
                    .toBool());
        QVERIFY(browser.waitUntil(text("setupSaved") + " === 'Saved.'"));
        QCOMPARE(fx->storedValue("Absolute"), QStringLiteral("False"));
        QCOMPARE(fx->storedValue("MaxInc"), QStringLiteral("500"));
        QTRY_VERIFY(inOrder(fx->receivedCommands(), pushedNow(fx->s)));
        const test::HttpAnswer absolute = client.get("/api/v1/focuser/0/absolute?ClientID=9");
        QCOMPARE(absolute.json()["Value"], QJsonValue(false));
        QCOMPARE(client.get("/api/v1/focuser/0/maxincrement?ClientID=9").json()["Value"].toInt(), 500);
        QCOMPARE(client.get("/api/v1/focuser/0/position?ClientID=9").json()["ErrorNumber"].toInt(), 0x400);
        QVERIFY(browser.waitUntil(text("position") + " === 'relative focuser'"));

        // A largest increment of 1000: the dialog's text beside the field,
        // its corrective value in it, nothing stored or sent.
        fx->sim.clearReceived();
        QVERIFY(browser.evaluate(type("MaxInc", "1000") + " && " + click("saveSetup")).toBool());
        QVERIFY(browser.waitUntil(text("MaxInc-problem") +
                                  " === 'invalid input in Max Increment, must be 1000 > MaxInc > 0'"));
        QCOMPARE(browser.evaluate(domValue("MaxInc", "value")).toString(), QStringLiteral("999"));
        QCOMPARE(browser.evaluate(text("setupSaved")).toString(), QString());
        QCOMPARE(fx->storedValue("MaxInc"), QStringLiteral("500"));
        QCOMPARE(fx->s.g_lMaxInc, 500);
        QTest::qWait(300);
        for (const QByteArray &c : fx->receivedCommands())
            QVERIFY2(!c.startsWith(":C"), c.constData());
    }

    // The page an astronomer keeps open all night: red on black when asked
    // for, and still after a reload; buttons only when they can act; dashes
    // before connecting; the stored positions; a client's move on the
    // chart; the operator's messages; no way in for another site's page.
    void nightAtTheTelescope()
    {
        startDriver({});
        HeadlessChromium &browser = *this->browser;
        fx->sim.command(QStringLiteral("slot 2 1234"));
        frmHandBoxT *handBox = handBoxOf(fx->s);
        handBox->DescriptionPosition[2]->clear();
        QTest::keyClicks(handBox->DescriptionPosition[2], QStringLiteral("Moon"));

        QVERIFY(browser.navigate(pageUrl()));
        QVERIFY(browser.waitUntil(text("connected") + " === 'no'"));
        for (const char *cell : {"position", "moving", "temperature"})
            QCOMPARE(browser.evaluate(text(cell)).toString(), QStringLiteral("—"));
        for (const char *off : {"disconnect", "move", "stepIn", "stepOut", "halt"})
            QVERIFY2(browser.evaluate(domValue(off, "disabled")).toBool(), off);
        QVERIFY(!browser.evaluate(domValue("connect", "disabled")).toBool());
        QVERIFY(browser.evaluate(domValue("storedPositions", "hidden")).toBool());
        QVERIFY(browser.evaluate("document.querySelector('link[rel=icon]').href.startsWith('data:image/svg+xml')")
                    .toBool());

        QVERIFY(browser
                    .evaluate("(e => { e.value = 'night'; e.dispatchEvent(new Event('change')); return true; })"
                              "(document.getElementById('theme'))")
                    .toBool());
        const QString black = "getComputedStyle(document.body).backgroundColor === 'rgb(0, 0, 0)'";
        const QString red = "getComputedStyle(document.body).color === 'rgb(224, 0, 0)'";
        QVERIFY(browser.evaluate(black + " && " + red).toBool());
        QVERIFY(browser.evaluate("location.reload(), true").toBool());
        QVERIFY(browser.waitUntil(domValue("theme", "value") + " === 'night' && " + black + " && " + red));

        // While the connect runs, and once it is made.
        QVERIFY(browser.waitUntil(clickWhenEnabled("connect")));
        QCOMPARE(browser.evaluate(text("connected")).toString(), QStringLiteral("Connecting…"));
        QVERIFY(browser.evaluate(domValue("connect", "disabled")).toBool());
        QVERIFY(browser.waitUntil(text("connected") + " === 'yes'", 30000));
        QVERIFY(browser.waitUntil("!" + domValue("move", "disabled") + " && " + domValue("connect", "disabled") +
                                  " && !" + domValue("storedPositions", "hidden")));
        QCOMPARE(browser.evaluate(text("storedDescription2")).toString(), QStringLiteral("Moon"));
        QVERIFY(browser.evaluate(text("storedPosition2")).toString().contains(QStringLiteral("1234")));
        QVERIFY(!browser.evaluate(domValue("goto2", "disabled")).toBool());

        // Another program moves the focuser: the chart shows it.
        test::RawHttpConnection client(service->port());
        QCOMPARE(clientCall(client, "connected", "Connected=true").json()["ErrorNumber"].toInt(), 0);
        const qint32 from = fx->s.g_lPosition;
        QCOMPARE(clientCall(client, "move", "Position=3000").json()["ErrorNumber"].toInt(), 0);
        QTRY_COMPARE(fx->sim.position(), 3000);
        QVERIFY(browser.waitUntil(QStringLiteral("[...document.querySelectorAll('#chart .mark.move title')].some(t => "
                                                 "t.textContent.startsWith('Move from %1 to 3000'))")
                                      .arg(from)));
        QVERIFY(browser.waitUntil("document.querySelector('#chart path.position').dataset.last === '3000'"));

        // The device goes away: the operator's message is on the page.
        fx->sim.closePort();
        QTRY_VERIFY_WITH_TIMEOUT(!fx->messages.texts.isEmpty(), 10000);
        QVERIFY(browser.waitUntil(
            QStringLiteral("[...document.querySelectorAll('#messages li')].some(li => "
                           "li.textContent.includes(%1) && li.querySelector('time'))")
                .arg(QString::fromUtf8(QJsonDocument(QJsonArray{fx->messages.texts[0]}).toJson(QJsonDocument::Compact))
                         .chopped(1)
                         .mid(1))));
        QVERIFY(browser.evaluate(domValue("noMessages", "hidden")).toBool());

        // A page of another origin (the same server by another name) can
        // neither send a setup nor read an answer.
        const QString maxInc = fx->storedValue("MaxInc");
        QVERIFY(browser.navigate(QStringLiteral("http://localhost:%1/setup").arg(service->port())));
        const QString attempt = QStringLiteral(
            "fetch('http://127.0.0.1:%1/setup/v1/focuser/0/settings', {method: 'PUT', headers: {'Content-Type': "
            "'application/json'}, body: JSON.stringify({MaxInc: '321'})}).then(r => 'answered ' + r.status, "
            "e => 'refused')");
        QCOMPARE(browser.evaluate(attempt.arg(service->port())).toString(), QStringLiteral("refused"));
        QCOMPARE(fx->storedValue("MaxInc"), maxInc);
        // Its own origin, by that name, may.
        QCOMPARE(browser
                     .evaluate(QStringLiteral("fetch('/setup/v1/focuser/0/settings', {method: 'PUT', headers: "
                                              "{'Content-Type': 'application/json'}, body: JSON.stringify({MaxInc: "
                                              "'321'})}).then(r => r.status)"))
                     .toInt(),
                 200);
        QCOMPARE(fx->storedValue("MaxInc"), QStringLiteral("321"));
    }

    // A fresh headless start of the program itself, set up from the page
    // alone (device, mode, limits), then used by an Alpaca and an INDI
    // client; the traces asked for at start write their lines.
    void freshStartIsSetUpFromThePage()
    {
        test::SimController sim(2, {"--speed", "500"});
        QTemporaryDir home;
        qputenv("QT_LOGGING_RULES", "kelto.trace.*.debug=true");
        test::DriverProcess driver(home.path());
        qunsetenv("QT_LOGGING_RULES");
        QVERIFY(driver.start());
        QVERIFY2(driver.waitReady(), qPrintable(driver.log()));
        const auto port = driver.alpacaPort();
        QVERIFY(port);
        const auto indi = QRegularExpression(QStringLiteral("INDI interface listening on 127\\.0\\.0\\.1:(\\d+)"))
                              .match(driver.log());
        QVERIFY(indi.hasMatch());

        HeadlessChromium &browser = *this->browser;
        QVERIFY(browser.navigate(QStringLiteral("http://127.0.0.1:%1/setup/v1/focuser/0/setup").arg(*port)));
        QVERIFY(browser.waitUntil(domValue("ComPort", "value") + " === '2' && " + domValue("PortPath", "value") +
                                  " === '/dev/ttyUSB1'"));
        QVERIFY(browser
                    .evaluate(type("PortPath", sim.devicePath()) + " && " + click("Absolute") + " && " +
                              type("MaxStep", "30000") + " && " + type("MaxInc", "800") + " && " + click("saveSetup"))
                    .toBool());
        QVERIFY2(browser.waitUntil(text("setupSaved") + " === 'Saved.'"),
                 qPrintable(browser.evaluate(text("setupRefusal")).toString()));
        const QString file = fileText(driver.settingsFile());
        QVERIFY2(file.contains(sim.devicePath()), qPrintable(file));

        test::BlockingAlpacaClient alpaca(*port, 21, 30000);
        QVERIFY(alpaca.put("connected", "Connected=true").ok());
        QCOMPARE(alpaca.get("absolute").value(), QJsonValue(true));
        QCOMPARE(alpaca.get("maxstep").value().toInt(), 30000);
        QCOMPARE(alpaca.get("maxincrement").value().toInt(), 800);
        QVERIFY(alpaca.put("move", "Position=5000").ok());
        test::AlpacaReply moving;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         moving = alpaca.get("ismoving");
                         return moving.value() == QJsonValue(false);
                     },
                     60000),
                 qPrintable(driver.log().right(6000)));
        QCOMPARE(alpaca.get("position").value().toInt(), 5000);
        QCOMPARE(sim.position(), 5000);

        IndiClient indiClient(quint16(indi.captured(1).toUInt()));
        QVERIFY(indiClient.send("<getProperties version='1.7'/><newSwitchVector device='ZEPRA KELTO' "
                                "name='CONNECTION'><oneSwitch name='CONNECT'>On</oneSwitch></newSwitchVector>"));
        QVERIFY2(indiClient.waitFor("name=\"FOCUS_MAX\""), indiClient.received().right(2000).constData());
        QVERIFY(indiClient.send("<newNumberVector device='ZEPRA KELTO' name='ABS_FOCUS_POSITION'><oneNumber "
                                "name='FOCUS_ABSOLUTE_POSITION'>7000</oneNumber></newNumberVector>"));
        QVERIFY(QTest::qWaitFor([&] { return sim.position() == 7000; }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return alpaca.get("position").value().toInt() == 7000; }, 10000));

        const QString log = driver.log();
        QVERIFY2(log.contains(QRegularExpression(QStringLiteral("kelto\\.trace\\.device: \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "
                                                                "-> #"))),
                 qPrintable(log.right(2000)));
        QVERIFY2(log.contains(QStringLiteral("Alpaca client 21: PUT move Position=5000&ClientID=21")),
                 qPrintable(log.right(2000)));
        QVERIFY2(log.contains(QStringLiteral("newNumberVector ABS_FOCUS_POSITION FOCUS_ABSOLUTE_POSITION=7000")),
                 qPrintable(log.right(2000)));
    }
};

QTEST_MAIN(tst_SetupPageBrowser)
#include "tst_SetupPageBrowser.moc"
