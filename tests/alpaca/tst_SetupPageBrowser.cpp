// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/AlpacaFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <functional>
#include <map>
#include <memory>

#include <unistd.h>

using namespace kelto;

namespace {

// Debian's chromium without a window, driven over its DevTools protocol on
// loopback: one page, scripts evaluated in it.  Calls can wait for their
// answer (while nothing holds the thread) or hand it to a callback (from
// inside the driver's pauses, where a waiting caller could not return before
// the move that holds the thread has ended).
class HeadlessChromium {
public:
    using Callback = std::function<void(const QJsonObject &result)>;

    ~HeadlessChromium()
    {
        if (m_socket.state() == QAbstractSocket::ConnectedState)
            send("Browser.close", {}, {}, false);
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Starts the browser with a page showing `url`; the reason when it
    // cannot.
    QString start(const QString &url)
    {
        QString program = qEnvironmentVariable("KELTO_CHROMIUM");
        if (program.isEmpty())
            program = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (program.isEmpty())
            return QStringLiteral("chromium is not installed (scripts/install-deps installs it; KELTO_CHROMIUM "
                                  "names another)");
        QStringList args{"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--user-data-dir=" + m_profile.path(), "--remote-debugging-port=0"};
        // Its sandbox refuses to run as root.
        if (::geteuid() == 0)
            args << "--no-sandbox";
        args << "about:blank";
        // Its chatter (no session bus and the like) goes to a file of the
        // throw-away profile.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(m_profile.filePath("chromium.log"));
        m_process.start(program, args);
        if (!m_process.waitForStarted(10000))
            return QStringLiteral("%1 did not start: %2").arg(program, m_process.errorString());

        // "PORT\n/devtools/browser/ID", written once it listens.
        QFile active(m_profile.filePath("DevToolsActivePort"));
        QList<QByteArray> lines;
        const bool listening = QTest::qWaitFor(
            [&] {
                if (active.open(QIODevice::ReadOnly)) {
                    lines = active.readAll().split('\n');
                    active.close();
                }
                return lines.size() >= 2 && !lines[1].isEmpty();
            },
            30000);
        if (!listening)
            return QStringLiteral("chromium wrote no DevToolsActivePort (its log: %1)")
                .arg(m_profile.filePath("chromium.log"));

        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString &text) { take(text); });
        m_socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(QString::fromLatin1(lines[0]),
                                                                       QString::fromLatin1(lines[1]))));
        if (!QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 10000))
            return QStringLiteral("no DevTools connection: ") + m_socket.errorString();

        const QString target = call("Target.createTarget", {{"url", url}})["targetId"].toString();
        m_session = call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"].toString();
        if (m_session.isEmpty())
            return QStringLiteral("no page to drive");
        return QString();
    }

    // The value of a script in the page, waited for.
    QJsonValue evaluate(const QString &script)
    {
        return call("Runtime.evaluate", evaluation(script), true)["result"].toObject()["value"];
    }

    // The same, handed to `done` when it comes.
    void evaluateLater(const QString &script, const std::function<void(const QJsonValue &)> &done)
    {
        send("Runtime.evaluate", evaluation(script), [done](const QJsonObject &r) {
            done(r["result"].toObject()["value"]);
        }, true);
    }

    // Waits until the script's value is true.
    bool waitUntil(const QString &script, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return evaluate(script).toBool(); }, timeoutMs);
    }

private:
    static QJsonObject evaluation(const QString &script)
    {
        return {{"expression", script}, {"returnByValue", true}, {"awaitPromise", true}};
    }

    QJsonObject call(const QString &method, const QJsonObject &params, bool inPage = false)
    {
        QJsonObject result;
        bool answered = false;
        send(method, params, [&](const QJsonObject &r) {
            result = r;
            answered = true;
        }, inPage);
        if (!QTest::qWaitFor([&] { return answered; }, 20000))
            qWarning("no DevTools answer to %s", qPrintable(method));
        m_callbacks.erase(m_lastId);
        return result;
    }

    void send(const QString &method, const QJsonObject &params, Callback done, bool inPage)
    {
        QJsonObject message{{"id", ++m_lastId}, {"method", method}, {"params", params}};
        if (inPage)
            message["sessionId"] = m_session;
        if (done)
            m_callbacks[m_lastId] = std::move(done);
        m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }

    void take(const QString &text)
    {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (!message.contains("id"))
            return; // an event
        const auto it = m_callbacks.find(message["id"].toInt());
        if (it == m_callbacks.end())
            return;
        const Callback done = std::move(it->second);
        m_callbacks.erase(it);
        done(message["result"].toObject());
    }

    QTemporaryDir m_profile;
    QProcess m_process;
    QWebSocket m_socket;
    QString m_session;
    int m_lastId = 0;
    std::map<int, Callback> m_callbacks;
};

QString text(const char *id)
{
    return QStringLiteral("document.getElementById('%1').textContent").arg(QLatin1String(id));
}

QString click(const char *id)
{
    return QStringLiteral("document.getElementById('%1').click(), true").arg(QLatin1String(id));
}

} // namespace

// The setup page as an operator uses it: in a real browser, against a
// driver on the simulated controller, every action a click.
class tst_SetupPageBrowser : public QObject, test::AlpacaFixtureHolder {
    Q_OBJECT

private slots:
    void cleanup()
    {
        stopDriver();
    }

    void controlPanel()
    {
        startDriver({"--speed", "20"});
        const QString page = QStringLiteral("http://127.0.0.1:%1/setup").arg(service->port());
        HeadlessChromium browser;
        const QString problem = browser.start(page);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(browser.waitUntil(text("connected") + " === 'no'"));
        QCOMPARE(browser.evaluate(text("maker")).toString(), QStringLiteral("ZEPRA"));

        QVERIFY(browser.evaluate(click("connect")).toBool());
        QVERIFY(browser.waitUntil(text("connected") + " === 'yes'", 30000));
        QVERIFY(browser.waitUntil(text("position") + " === '0'"));
        QVERIFY(browser.waitUntil(text("temperature") + ".endsWith('°C')"));

        // Out by the hand box's step.
        const int step = browser.evaluate(text("manualStep")).toString().toInt();
        QVERIFY(step > 0);
        QVERIFY(browser.evaluate(click("stepOut")).toBool());
        QVERIFY(browser.waitUntil(text("position") + QStringLiteral(" === '%1' && ").arg(step) + text("moving") +
                                  " === 'no'"));
        QCOMPARE(fx->sim.position(), step);

        // A refused move shows the driver's own text.
        QVERIFY(browser.evaluate("document.getElementById('target').value = '20001', true").toBool());
        QVERIFY(browser.evaluate(click("move")).toBool());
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
        QVERIFY(browser.evaluate(click("move")).toBool());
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
        QVERIFY(browser.evaluate(click("disconnect")).toBool());
        QVERIFY(browser.waitUntil(text("connected") + " === 'no'"));
        QVERIFY(!fx->s.g_bLinked);
    }
};

QTEST_MAIN(tst_SetupPageBrowser)
#include "tst_SetupPageBrowser.moc"
