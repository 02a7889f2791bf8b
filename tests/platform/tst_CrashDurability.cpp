// The real driver process killed with SIGKILL at random moments while it
// writes its settings: during the first start on an empty store, and while
// a network client keeps it moving so that the position is written about
// once a second.  After every kill the store must load, hold every setting
// a completed first start wrote, and a Position that is a number the
// device reported.

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "platform/ProfileStore.h"
#include "support/SimController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace kelto;

namespace {

// The moves keep the device inside this range, so a stored position
// outside it can only be a broken write.
constexpr int LowestTarget = 1000;
constexpr int HighestTarget = 3000;

// One driver process on its own settings folder.
class DriverProcess {
public:
    DriverProcess(const QString &configHome, const QString &devicePath)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(KELTO_DRIVER_PATH),
                        {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--port-map"),
                         QStringLiteral("2=") + devicePath, QStringLiteral("--alpaca-port"), QStringLiteral("0")});
    }
    ~DriverProcess() { kill(); }
    DriverProcess(const DriverProcess &) = delete;
    DriverProcess &operator=(const DriverProcess &) = delete;

    bool started() { return m_process.waitForStarted(5000); }

    // The port of the network interface, once start-up has finished.
    std::optional<quint16> waitListening(int timeoutMs)
    {
        static const QRegularExpression line(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)/"));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            m_stderr += m_process.readAllStandardError();
            const auto match = line.match(QString::fromLocal8Bit(m_stderr));
            if (match.hasMatch())
                return quint16(match.captured(1).toUInt());
            if (m_process.state() == QProcess::NotRunning)
                return std::nullopt;
            m_process.waitForReadyRead(50);
        }
        return std::nullopt;
    }

    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill(); // SIGKILL
        m_process.waitForFinished(5000);
    }

    QByteArray log() { return m_stderr + m_process.readAllStandardError(); }

private:
    QProcess m_process;
    QByteArray m_stderr;
};

// One PUT; the driver answers when the member has run.  True for an answer
// without an Alpaca error.
bool put(quint16 port, const QByteArray &member, const QByteArray &form, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(2000))
        return false;
    const QByteArray body = form + "&ClientID=7&ClientTransactionID=1";
    socket.write("PUT /api/v1/focuser/0/" + member + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                 "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray reply;
    QElapsedTimer waited;
    waited.start();
    while (!reply.contains("\r\n\r\n{") || !reply.endsWith('}')) {
        if (waited.elapsed() > timeoutMs || !socket.waitForReadyRead(int(timeoutMs - waited.elapsed())))
            break;
        reply += socket.readAll();
    }
    return reply.contains("\"ErrorNumber\":0");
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
    // load or a present key differs from what a first start writes.
    Keys checkStore(const QString &configHome, bool firstRunCompleted)
    {
        const QString folder = configHome + QStringLiteral("/kelto-focuser");
        ProfileStore fresh(folder);
        try {
            fresh.load();
        } catch (const DriverError &e) {
            QTest::qFail(qPrintable(QStringLiteral("the store does not load: ") + e.description()), __FILE__, __LINE__);
            return {};
        }
        const Keys keys = keysInFile(fresh.filePath());
        for (auto k = m_firstRun.begin(); k != m_firstRun.end(); ++k) {
            const bool present = keys.contains(k.key());
            if (firstRunCompleted && !present) {
                QTest::qFail(qPrintable(QStringLiteral("key %1 missing").arg(k.key().second)), __FILE__, __LINE__);
                return keys;
            }
            // Read through the store, as the driver reads it.  A start-up
            // cut short has written nothing but first-start values.
            if (present && !firstRunCompleted && fresh.Read(DriverId, k.key().second, k.key().first) != k.value()) {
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
        m_sim = new test::SimController(2, {QStringLiteral("--no-sensor"), QStringLiteral("--speed"),
                                            QStringLiteral("100"), QStringLiteral("--position"),
                                            QString::number(LowestTarget)});

        // A first start that runs to its end sets the standard: its keys
        // are what every completed first start leaves.
        QTemporaryDir home;
        QElapsedTimer took;
        took.start();
        {
            DriverProcess driver(home.path(), m_sim->devicePath());
            QVERIFY(driver.started());
            QVERIFY2(driver.waitListening(15000), driver.log().constData());
            m_startUpMs = took.elapsed();
        }
        m_firstRun = keysInFile(home.path() + QStringLiteral("/kelto-focuser/profile.json"));
        QVERIFY(m_firstRun.contains({QString(), QStringLiteral("Position")}));
        QVERIFY(m_firstRun.size() > 20);
    }

    void cleanupTestCase() { delete m_sim; }

    // The first start on an empty store writes every setting once; killed
    // anywhere in it, the store holds a part of them, each whole.
    void killedDuringFirstStart()
    {
        for (int run = 0; run < 12; ++run) {
            QTemporaryDir home;
            const int delay = int(m_random.bounded(qint64(m_startUpMs) + 50));
            {
                DriverProcess driver(home.path(), m_sim->devicePath());
                QVERIFY(driver.started());
                QTest::qSleep(delay);
            }
            checkStore(home.path(), false);
            if (QTest::currentTestFailed())
                qInfo("run %d killed after %d ms", run, delay);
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
                DriverProcess driver(home.path(), m_sim->devicePath());
                QVERIFY(driver.started());
                const auto port = driver.waitListening(15000);
                QVERIFY2(port, driver.log().constData());
                QVERIFY2(put(*port, "connected", "Connected=true", 15000), driver.log().constData());
                QElapsedTimer moving;
                moving.start();
                while (moving.elapsed() < movingMs) {
                    // The driver starts as a relative focuser: a step count,
                    // towards the middle of the range.
                    const int size = 50 + int(m_random.bounded(350));
                    const int steps = m_sim->position() < (LowestTarget + HighestTarget) / 2 ? size : -size;
                    put(*port, "move", "Position=" + QByteArray::number(steps), 2000);
                    QTest::qSleep(int(m_random.bounded(300)));
                }
            }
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
