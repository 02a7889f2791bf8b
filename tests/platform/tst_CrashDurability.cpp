// SPDX-License-Identifier: GPL-3.0-or-later
// The real driver process killed at random moments while it writes its
// settings: during the first start on an empty store (SIGKILL as a crash or
// a power cut does it, SIGTERM as a service manager or Ctrl-C does), after
// which the next start must come up and leave every setting a first start
// writes; and while a network client keeps it moving, so that the position
// is written about once a second, after which the store must hold every
// setting and a Position that is a number the device reported.

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "platform/ProfileStore.h"
#include "support/DriverProcess.h"
#include "support/SimController.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace kelto;

namespace {

// The moves keep the device inside this range, so a stored position
// outside it can only be a broken write.
constexpr int LowestTarget = 1000;
constexpr int HighestTarget = 3000;

// One PUT; the driver answers when the member has run.  True for an answer
// without an Alpaca error.
bool put(quint16 port, const QByteArray &member, const QByteArray &form)
{
    return test::alpacaRequest(port, "PUT", member, form + "&ClientID=7&ClientTransactionID=1")
        .contains("\"ErrorNumber\":0");
}

// (subkey, name) -> text of the driver's section, straight from the file.
using Keys = QMap<QPair<QString, QString>, QString>;

Keys keysInFile(const QString &file)
{
    QFile f(file);
    Keys keys;
    if (!f.open(QIODevice::ReadOnly))
        return keys;
    const QJsonObject driver = QJsonDocument::fromJson(f.readAll()).object().value(DriverId).toObject();
    for (auto sub = driver.begin(); sub != driver.end(); ++sub) {
        const QJsonObject names = sub.value().toObject();
        for (auto n = names.begin(); n != names.end(); ++n)
            keys.insert({sub.key(), n.key()}, n.value().toString());
    }
    return keys;
}

} // namespace

class tst_CrashDurability : public QObject {
    Q_OBJECT

    QRandomGenerator m_random;
    test::SimController *m_sim = nullptr;
    Keys m_firstRun;
    qint64 m_startUpMs = 0;

    // A fresh store reads the folder as the driver left it.  Returns the
    // store's keys for further checks; records a failure when it does not
    // load, or when a key a first start writes is missing or holds another
    // text (Position excepted when `positionMoves`).
    Keys checkStore(const QString &configHome, bool positionMoves)
    {
        ProfileStore fresh(configHome + QStringLiteral("/kelto-focuser"));
        try {
            fresh.load();
        } catch (const DriverError &e) {
            QTest::qFail(qPrintable(QStringLiteral("the store does not load: ") + e.description()), __FILE__, __LINE__);
            return {};
        }
        const Keys keys = keysInFile(fresh.filePath());
        for (auto k = m_firstRun.begin(); k != m_firstRun.end(); ++k) {
            if (!keys.contains(k.key())) {
                QTest::qFail(qPrintable(QStringLiteral("key %1 missing").arg(k.key().second)), __FILE__, __LINE__);
                return keys;
            }
            if (positionMoves && k.key().second == QStringLiteral("Position"))
                continue;
            // Read through the store, as the driver reads it.
            if (fresh.Read(DriverId, k.key().second, k.key().first) != k.value()) {
                QTest::qFail(qPrintable(QStringLiteral("key %1 holds %2").arg(k.key().second, keys.value(k.key()))),
                             __FILE__, __LINE__);
                return keys;
            }
        }
        return keys;
    }

private slots:
    void initTestCase()
    {
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("random seed %u", seed);
        m_random.seed(seed);
        m_sim =
            new test::SimController(2, {QStringLiteral("--no-sensor"), QStringLiteral("--speed"), QStringLiteral("100"),
                                        QStringLiteral("--position"), QString::number(LowestTarget)});

        // A first start that runs to its end and is closed sets the
        // standard: its keys are what every completed first start leaves.
        QTemporaryDir home;
        QElapsedTimer took;
        took.start();
        test::DriverProcess driver(home.path());
        QVERIFY(driver.start());
        QVERIFY2(driver.waitReady(), qPrintable(driver.log()));
        m_startUpMs = took.elapsed();
        driver.terminate();
        QVERIFY(driver.waitFinished());
        m_firstRun = keysInFile(driver.settingsFile());
        QVERIFY(m_firstRun.contains({QString(), QStringLiteral("Position")}));
        QVERIFY(m_firstRun.contains({QString(), QStringLiteral("SGPMove2Delay")}));
        QVERIFY(m_firstRun.size() > 20);
        qInfo("a first start took %lld ms", m_startUpMs);
    }

    void cleanupTestCase() { delete m_sim; }

    // Killed at any moment of a first start, the driver leaves no file or a
    // complete one: the next start comes up and leaves all of a first
    // start's settings.  A SIGTERM that arrives while start-up runs ends the
    // driver once start-up has stored its settings.
    void killedDuringFirstStart()
    {
        for (int round = 0; round < 30; ++round) {
            const bool terminate = round % 2 == 1;
            const int delay = int(m_random.bounded(m_startUpMs + 50));
            const QString what = QStringLiteral("round %1: %2 after %3 ms")
                                     .arg(round)
                                     .arg(terminate ? QStringLiteral("SIGTERM") : QStringLiteral("SIGKILL"))
                                     .arg(delay);
            QTemporaryDir home;
            {
                test::DriverProcess first(home.path());
                QVERIFY(first.start());
                QTest::qSleep(delay);
                if (terminate) {
                    first.terminate();
                    QVERIFY2(first.waitFinished(), qPrintable(what));
                }
            }
            test::DriverProcess second(home.path());
            QVERIFY(second.start());
            QVERIFY2(second.waitReady(), qPrintable(what + QLatin1Char('\n') + second.log()));
            second.terminate();
            QVERIFY(second.waitFinished());
            checkStore(home.path(), false);
            if (QTest::currentTestFailed())
                qInfo("%s", qPrintable(what));
            QVERIFY(!QTest::currentTestFailed());
        }
    }

    // A connected driver kept moving by a network client writes Position
    // on every poll read; killed at any moment of that, Position is one the
    // device reported and every other setting is still there.
    void killedWhileMoving()
    {
        QTemporaryDir home;
        QElapsedTimer total;
        total.start();
        QSet<int> stored;
        for (int run = 0; run < 6; ++run) {
            const int movingMs = 200 + int(m_random.bounded(2300));
            {
                test::DriverProcess driver(home.path(),
                                           {QStringLiteral("--port-map"), QStringLiteral("2=") + m_sim->devicePath()});
                QVERIFY(driver.start());
                QVERIFY2(driver.waitReady(), qPrintable(driver.log()));
                const quint16 port = driver.alpacaPort().value_or(0);
                QVERIFY2(put(port, "connected", "Connected=true"), qPrintable(driver.log()));
                QElapsedTimer moving;
                moving.start();
                while (moving.elapsed() < movingMs) {
                    // The driver starts as a relative focuser: a step count,
                    // towards the middle of the range.
                    const int size = 50 + int(m_random.bounded(350));
                    const int steps = m_sim->position() < (LowestTarget + HighestTarget) / 2 ? size : -size;
                    put(port, "move", "Position=" + QByteArray::number(steps));
                    QTest::qSleep(int(m_random.bounded(300)));
                }
            } // SIGKILL
            // The killed driver never let go of its terminal's exclusive
            // use (TIOCEXCL), which a pseudo-terminal keeps while the
            // simulator holds it open, and which bars everyone but root: a
            // new one stands in, as an adapter is free again once its holder
            // died.
            m_sim->reopenPort();
            const Keys keys = checkStore(home.path(), true);
            QVERIFY(!QTest::currentTestFailed());
            bool number = false;
            const int position = keys.value({QString(), QStringLiteral("Position")}).toInt(&number);
            QVERIFY2(number, qPrintable(keys.value({QString(), QStringLiteral("Position")})));
            QVERIFY2(position >= LowestTarget && position <= HighestTarget, qPrintable(QString::number(position)));
            stored.insert(position);
        }
        // The kills really met a position that kept changing.
        QVERIFY(stored.size() > 1);
        qInfo("the kills during moves took %lld ms", total.elapsed());
    }
};

QTEST_GUILESS_MAIN(tst_CrashDurability)
#include "tst_CrashDurability.moc"
