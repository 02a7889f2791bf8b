// SPDX-License-Identifier: GPL-3.0-or-later
// Every way out of the driver program while the motor runs: the close box,
// SIGTERM, SIGHUP, SIGTERM once the reader of its output has gone, with
// and without the setup dialog up.  Each ends the program cleanly and in
// time, with the motor stopped and the position stored that the device
// reports.  The programs are the real ones: the driver with its windows on
// a virtual X display (or offscreen where no window is touched), the
// simulator on a pseudo-terminal, a client over the network interface.

#include "core/DriverState.h"
#include "platform/ProfileStore.h"
#include "support/DriverProcess.h"
#include "support/SimController.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace kelto;
using test::DriverProcess;
using test::SimController;

namespace {

// An X server of the test's own, with a window manager (which turns the
// close box, or Alt+F4, into the close request the driver gets).
class VirtualDisplay {
public:
    ~VirtualDisplay()
    {
        for (QProcess *p : {&m_windowManager, &m_server}) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

    // Empty when it is running, else why not.
    QString start()
    {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        for (const char *tool : {"Xvfb", "openbox", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QStringLiteral("%1 is not installed (scripts/install-deps installs it)").arg(tool);
        m_server.start(server, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                QStringLiteral("0"), QStringLiteral("1600x1200x24"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp")});
        QElapsedTimer waited;
        waited.start();
        QByteArray number;
        while (!number.contains('\n') && waited.elapsed() < 10000 && m_server.state() != QProcess::NotRunning) {
            m_server.waitForReadyRead(200);
            number += m_server.readAllStandardOutput();
        }
        if (!number.contains('\n'))
            return QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
        m_name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_name);
        m_windowManager.setProcessEnvironment(env);
        m_windowManager.start(QStringLiteral("openbox"), {});
        // The window manager is up once it has claimed the screen.
        while (waited.elapsed() < 10000) {
            QProcess check;
            check.setProcessEnvironment(env);
            check.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            check.waitForFinished(5000);
            if (check.readAllStandardOutput().contains("window id"))
                return QString();
            QTest::qWait(100);
        }
        return QStringLiteral("openbox did not start");
    }

    QString name() const { return m_name; }

    // xdotool on this display; what it printed.
    QString xdotool(const QStringList &args, int timeoutMs = 10000)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_name);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForFinished(timeoutMs))
            p.kill();
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }

    // The visible window of `pid` with exactly this caption, once it shows.
    QString window(qint64 pid, const QString &caption)
    {
        for (int i = 0; i < 100; ++i) {
            const QString id = xdotool({QStringLiteral("search"), QStringLiteral("--all"),
                                        QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid),
                                        QStringLiteral("--name"), QLatin1Char('^') + caption + QLatin1Char('$')})
                                   .section(QLatin1Char('\n'), 0, 0);
            if (!id.isEmpty())
                return id;
            QTest::qWait(100);
        }
        return QString();
    }

private:
    QProcess m_server;
    QProcess m_windowManager;
    QString m_name;
};

enum class WayOut { CloseBox, Term, Hangup, TermOutputClosed };

const QString HandBoxCaption = QStringLiteral(" ZEPRA KELTO Focuser");
const QString SetupCaption = QStringLiteral("ASCOM ZEPRA KELTO Stepper Focuser");

QString stored(const QString &settingsFolder, const QString &name)
{
    ProfileStore store(settingsFolder);
    store.load();
    return store.Read(DriverId, name);
}

bool succeeded(const QByteArray &answer) { return answer.contains("\"ErrorNumber\":0"); }

} // namespace

class tst_DriverShutdown : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualDisplay> m_display;

private slots:
    void initTestCase()
    {
        m_display = std::make_unique<VirtualDisplay>();
        const QString why = m_display->start();
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void waysOut_data()
    {
        // clang-format off
        QTest::addColumn<WayOut>("way");
        QTest::addColumn<bool>("setupUp");

        QTest::newRow("close box during a client's move") << WayOut::CloseBox << false;
        QTest::newRow("SIGTERM during a client's move") << WayOut::Term << false;
        QTest::newRow("SIGHUP during a client's move") << WayOut::Hangup << false;
        QTest::newRow("SIGTERM, output closed, during a client's move") << WayOut::TermOutputClosed << false;
        // While the dialog is up no client's move runs (the cycle is
        // stopped), but the device's own compensation does; the hand box,
        // and its close box, are hidden.
        QTest::newRow("SIGTERM, setup up, the device compensating") << WayOut::Term << true;
        QTest::newRow("SIGHUP, setup up, the device compensating") << WayOut::Hangup << true;
        QTest::newRow("SIGTERM, output closed, setup up, the device compensating")
            << WayOut::TermOutputClosed << true;
        // clang-format on
    }
    void waysOut()
    {
        QFETCH(WayOut, way);
        QFETCH(bool, setupUp);
        const bool onDisplay = way == WayOut::CloseBox || setupUp;

        // 5 ms a step.
        SimController sim(2, {QStringLiteral("--speed"), QStringLiteral("10")});
        QTemporaryDir home;
        DriverProcess driver(home.path(), {QStringLiteral("--port-map"), QStringLiteral("2=") + sim.devicePath()});
        if (onDisplay) {
            driver.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            driver.setEnvironment(QStringLiteral("DISPLAY"), m_display->name());
        }
        if (way == WayOut::TermOutputClosed)
            driver.useOwnOutputPipe();
        QVERIFY(driver.start());
        QVERIFY2(driver.waitReady(), qPrintable(driver.log()));
        const quint16 port = driver.alpacaPort().value_or(0);
        QVERIFY(port != 0);
        QVERIFY(succeeded(test::alpacaRequest(port, "PUT", "connected", "Connected=true&ClientID=1")));
        const QString handBox = onDisplay ? m_display->window(driver.pid(), HandBoxCaption) : QString();
        if (onDisplay)
            QVERIFY(!handBox.isEmpty());

        if (setupUp) {
            // Setup, at its place in the hand box's left column.
            m_display->xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), handBox, QStringLiteral("42"),
                                QStringLiteral("390"), QStringLiteral("click"), QStringLiteral("1")});
            QVERIFY2(!m_display->window(driver.pid(), SetupCaption).isEmpty(), "the setup dialog did not show");
            // Two degrees warmer: the device compensates by 2 x 999 steps
            // on its own.
            sim.command(QStringLiteral("comp deltat 10"));
            sim.command(QStringLiteral("comp steps 999"));
            sim.command(QStringLiteral("comp mode 2"));
            sim.setTemperature(22.0);
        } else {
            // The focuser is a relative one until set up otherwise.
            QVERIFY(succeeded(test::alpacaRequest(port, "PUT", "move", "Position=999&ClientID=1")));
        }
        QTRY_VERIFY_WITH_TIMEOUT(sim.moving(), 10000);
        QTest::qWait(300);
        QVERIFY(sim.moving());

        if (way == WayOut::TermOutputClosed)
            driver.closeOutput();
        QElapsedTimer ending;
        ending.start();
        switch (way) {
        case WayOut::CloseBox:
            m_display->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), handBox});
            m_display->xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
            break;
        case WayOut::Term:
        case WayOut::TermOutputClosed: ::kill(pid_t(driver.pid()), SIGTERM); break;
        case WayOut::Hangup: ::kill(pid_t(driver.pid()), SIGHUP); break;
        }
        QVERIFY2(driver.waitFinished(10000), qPrintable(driver.log()));
        QVERIFY2(ending.elapsed() < 5000, qPrintable(QString::number(ending.elapsed())));
        QVERIFY2(driver.exitedNormally(), qPrintable(driver.log()));
        QCOMPARE(driver.exitCode(), 0);

        // Halted, not run out: the motor stood still when the driver ended,
        // short of where it was going.
        QVERIFY(!sim.moving());
        const qint32 at = sim.position();
        QVERIFY2(at > 0 && at < (setupUp ? 1998 : 999), qPrintable(QString::number(at)));
        QTest::qWait(200);
        QCOMPARE(sim.position(), at);
        QCOMPARE(stored(driver.settingsFolder(), QStringLiteral("Position")), QString::number(at));
    }
};

QTEST_GUILESS_MAIN(tst_DriverShutdown)
#include "tst_DriverShutdown.moc"
