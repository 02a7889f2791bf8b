// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/AlpacaFixture.h"
#include "support/HeadlessChromium.h"

#include <QJsonValue>
#include <QTest>
#include <QTimer>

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
