// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/HeadlessChromium.h"

#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <unistd.h>

namespace kelto::test {

// Drives one browser process by sending it numbered DevTools messages over a WebSocket. start()
// has to succeed first: it launches the process, learns its port from a file, connects and stores
// the session of the new page. Each request goes out through send(), which files a callback under
// the message's number, and take() hands the matching answer to it. Both the waiting and the
// deferred calls need the Qt event loop to run, since answers arrive through the socket's signal.
HeadlessChromium::~HeadlessChromium()
{
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        send("Browser.close", {}, {}, false);
    // The browser must be gone before m_profile is destroyed, as that removes the directory it
    // writes to; one that has not quit after five seconds is killed.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

QString HeadlessChromium::start(const QString &url)
{
    QString program = qEnvironmentVariable("KELTO_CHROMIUM");
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (program.isEmpty())
        return QStringLiteral("chromium is not installed (scripts/install-deps installs it; KELTO_CHROMIUM "
                              "names another)");
    // Port 0 lets the system pick a free port, so the number has to be read back from the profile
    // below.
    QStringList args{"--headless",
                     "--disable-gpu",
                     "--disable-quic",
                     "--no-first-run",
                     "--disable-background-networking",
                     "--disable-component-update",
                     "--disable-sync",
                     "--user-data-dir=" + m_profile.path(),
                     "--remote-debugging-port=0"};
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
    // The file may be missing or half written at first, so it is read anew until its second line,
    // the socket's path, has text.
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
    m_socket.open(
        QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(QString::fromLatin1(lines[0]), QString::fromLatin1(lines[1]))));
    if (!QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 10000))
        return QStringLiteral("no DevTools connection: ") + m_socket.errorString();

    const QString target = call("Target.createTarget", {{"url", url}})["targetId"].toString();
    m_session = call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"].toString();
    // A failed or unanswered call gives an empty object, so trouble in either step above ends up
    // here as an empty session.
    if (m_session.isEmpty())
        return QStringLiteral("no page to drive");
    return QString();
}

QJsonValue HeadlessChromium::evaluate(const QString &script)
{
    return call("Runtime.evaluate", evaluation(script), true)["result"].toObject()["value"];
}

void HeadlessChromium::evaluateLater(const QString &script, const std::function<void(const QJsonValue &)> &done)
{
    send(
        "Runtime.evaluate", evaluation(script), [done](const QJsonObject &r) { done(r["result"].toObject()["value"]); },
        true);
}

// Only a JSON true ends the wait: toBool() turns other values, even 1, into false.
bool HeadlessChromium::waitUntil(const QString &script, int timeoutMs)
{
    return QTest::qWaitFor([&] { return evaluate(script).toBool(); }, timeoutMs);
}

bool HeadlessChromium::navigate(const QString &url)
{
    // The answer can come before the page has loaded, hence the polling. The comparison is exact,
    // so url must be spelt as location.href reports it, with the slash after a bare host for
    // instance.
    call("Page.navigate", {{"url", url}}, true);
    return waitUntil(QStringLiteral("location.href === '%1' && document.readyState === 'complete'").arg(url));
}

QJsonObject HeadlessChromium::evaluation(const QString &script)
{
    return {{"expression", script}, {"returnByValue", true}, {"awaitPromise", true}};
}

// Runs the event loop until the callback has set answered. After 20 seconds it only warns, and the
// caller gets the same empty object as for an error answer.
QJsonObject HeadlessChromium::call(const QString &method, const QJsonObject &params, bool inPage)
{
    QJsonObject result;
    bool answered = false;
    send(
        method, params,
        [&](const QJsonObject &r) {
            result = r;
            answered = true;
        },
        inPage);
    if (!QTest::qWaitFor([&] { return answered; }, 20000))
        qWarning("no DevTools answer to %s", qPrintable(method));
    m_callbacks.erase(m_lastId);
    return result;
}

void HeadlessChromium::send(const QString &method, const QJsonObject &params, Callback done, bool inPage)
{
    QJsonObject message{{"id", ++m_lastId}, {"method", method}, {"params", params}};
    if (inPage)
        message["sessionId"] = m_session;
    if (done)
        m_callbacks[m_lastId] = std::move(done);
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void HeadlessChromium::take(const QString &text)
{
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    if (!message.contains("id"))
        return; // an event
    const auto it = m_callbacks.find(message["id"].toInt());
    if (it == m_callbacks.end())
        return;
    // The entry leaves the map before the callback runs, because the callback may itself send and
    // so change m_callbacks; the local copy keeps it alive meanwhile.
    const Callback done = std::move(it->second);
    m_callbacks.erase(it);
    done(message["result"].toObject());
}

} // namespace kelto::test
