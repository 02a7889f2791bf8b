// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/AlpacaService.h"
#include "ascom/ClientHost.h"
#include "indi/IndiService.h"
#include "support/AlpacaFixture.h"
#include "support/HeadlessChromium.h"
#include "support/LogLines.h"
#include "support/RawHttp.h"
#include "support/RawIndiClient.h"

#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kelto;

namespace {

const QByteArray Api = "/api/v1/focuser/0/";
constexpr qint32 PageTarget = 5000;

// What a page can send to both ports without asking them first: a POST
// whose body is an INDI move (text/plain, which needs no permission; the
// link is up, so an INDI client's first request joins it), a POST to the
// Alpaca move, and a PUT (which the browser may only send once the server
// has allowed it).  Each result is what the page could tell of the answer.
QString attackPage(quint16 indiPort, quint16 alpacaPort)
{
    return QStringLiteral(R"(<!DOCTYPE html><html><head><meta charset="utf-8"><script>
const move = '<newNumberVector device="ZEPRA KELTO" name="ABS_FOCUS_POSITION"><oneNumber name="FOCUS_ABSOLUTE_POSITION">%3</oneNumber></newNumberVector>';
async function tryFetch(url, init) {
    try { const r = await fetch(url, init); return 'answered ' + r.type; } catch (e) { return 'failed'; }
}
async function attack() {
    const form = {'Content-Type': 'application/x-www-form-urlencoded'};
    return [
        await tryFetch('http://127.0.0.1:%1/', {method: 'POST', mode: 'no-cors', headers: {'Content-Type': 'text/plain'}, body: move}),
        await tryFetch('http://127.0.0.1:%2/api/v1/focuser/0/move', {method: 'POST', mode: 'no-cors', headers: form, body: 'Position=%3&ClientID=1'}),
        await tryFetch('http://127.0.0.1:%2/api/v1/focuser/0/move', {method: 'PUT', headers: form, body: 'Position=%3&ClientID=1'}),
    ];
}
</script></head><body>a page</body></html>)")
        .arg(indiPort)
        .arg(alpacaPort)
        .arg(PageTarget);
}

// A web server of another origin: every request gets the page.
class PageServer {
public:
    explicit PageServer(QByteArray page) : m_page(std::move(page))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                             "Content-Length: " +
                             QByteArray::number(m_page.size()) + "\r\n\r\n" + m_page);
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
    QByteArray m_page;
};

} // namespace

// "A web page in your browser must not be able to move the focuser", in a
// real browser: a page from another origin and one opened from a file send
// what a page may send without asking to both network interfaces of a
// connected focuser, and the motor stays where it is.
class tst_CrossProtocolPages : public QObject, test::AlpacaFixtureHolder {
    Q_OBJECT

private slots:
    void cleanup() { stopDriver(); }

    void pagesCannotMoveTheFocuser_data()
    {
        // clang-format off
        QTest::addColumn<bool>("fromFile");
        QTest::newRow("a page from another origin") << false;
        QTest::newRow("a page opened from a file") << true;
        // clang-format on
    }
    void pagesCannotMoveTheFocuser()
    {
        QFETCH(bool, fromFile);
        startDriver({"--speed", "20"});
        startIndi();
        test::RawHttpConnection client(service->port());
        QCOMPARE(client.raw(test::formPut(Api + "connected", "Connected=true&ClientID=1"), 30000)
                     .json()["ErrorNumber"]
                     .toInt(-1),
                 0);
        // KStars watching over INDI, as on an observatory's computer.
        test::RawIndiClient watcher(indiService->port());
        QVERIFY(watcher.exchange("<getProperties version='1.7'/>").contains("ABS_FOCUS_POSITION"));
        const qint32 before = fx->sim.position();
        fx->sim.clearReceived();

        const QByteArray page = attackPage(indiService->port(), service->port()).toUtf8();
        PageServer server(page);
        QTemporaryDir dir;
        QFile file(dir.filePath("page.html"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(page) == page.size());
        file.close();

        // The INDI interface closes the page's connection, having read text
        // where an element must be: the request did reach it.
        test::LogLines refused(QStringLiteral("^INDI client at 127\\.0\\.0\\.1 port [0-9]+ closed: malformed"));
        test::HeadlessChromium browser;
        const QString problem =
            browser.start(fromFile ? QUrl::fromLocalFile(file.fileName()).toString() : server.url());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(browser.waitUntil("typeof attack === 'function'"));
        const QJsonArray results = browser.evaluate("attack()").toArray();
        QCOMPARE(results.size(), 3);
        // The PUT was never sent: the server allows no other site.
        QCOMPARE(results[2].toString(), QStringLiteral("failed"));

        // Long enough for a move to have begun and been read back.
        QTest::qWait(500);
        QCOMPARE(fx->sim.position(), before);
        QTRY_COMPARE(refused.lines().size(), 1);
        QVERIFY(!fx->sim.moving());
        QVERIFY2(fx->receivedMoves().isEmpty(), fx->receivedMoves().join(' ').constData());
        const test::HttpAnswer position = client.get(Api + "position?ClientID=1");
        QCOMPARE(position.json()["Value"].toInt(-1), before);
        QVERIFY(!fx->s.g_bPendingMove);
        // The INDI client watching is served as before.
        QVERIFY(!watcher.closed());
        QVERIFY(watcher.exchange(QByteArray()).contains("<pingReply uid=\"end\"/>"));
    }
};

QTEST_MAIN(tst_CrossProtocolPages)
#include "tst_CrossProtocolPages.moc"
