// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BindFailure.h"
#include "support/ProgramRun.h"
#include "support/RecordingMessages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace kelto;
using namespace kelto::test;

namespace {

// The texts looked for in what the driver logs. runsWithoutADisplay reads up to the listening line
// and then looks for the notice, so it relies on the notice being logged first.
const QString Listening = QStringLiteral("Alpaca interface listening on");
const QString HeadlessNotice = QStringLiteral("running headless on the offscreen platform");

// The driver's surroundings on a telescope computer reached over SSH: no
// display, settings of its own, a network port of its own.
QProcessEnvironment telescopeComputer(const QTemporaryDir &settings)
{
    // Only the settings folder is set here; ports come from the arguments of the tests that need
    // them. The QTemporaryDir deletes its folder when it goes out of scope, so it has to outlive
    // the driver that uses it.
    QProcessEnvironment environment = withoutDisplay();
    environment.insert("XDG_CONFIG_HOME", settings.path());
    return environment;
}

} // namespace

// Most tests start the real driver as a child process: one that should stay up is awaited through
// its log and then terminated, one that should end by itself goes through runProgram.
// bindFailureRule instead calls the decision directly in this process, so that cases with a
// display can be covered too.
class tst_HeadlessStart : public QObject {
    Q_OBJECT
private slots:
    void runsWithoutADisplay_data()
    {
        // clang-format off
        QTest::addColumn<QString>("platformVariable");
        QTest::addColumn<QStringList>("arguments");
        // Expected only where neither the environment nor the arguments choose a platform.
        QTest::addColumn<bool>("notice");

        QTest::newRow("nothing chosen") << "" << QStringList{} << true;
        QTest::newRow("QT_QPA_PLATFORM chosen") << "minimal" << QStringList{} << false;
        QTest::newRow("-platform chosen") << "" << QStringList{"-platform", "offscreen"} << false;
        // clang-format on
    }
    void runsWithoutADisplay()
    {
        QFETCH(QString, platformVariable);
        QFETCH(QStringList, arguments);
        QFETCH(bool, notice);

        QTemporaryDir settings;
        QProcessEnvironment environment = telescopeComputer(settings);
        // An empty cell leaves the variable alone instead of setting it to an empty string.
        if (!platformVariable.isEmpty())
            environment.insert("QT_QPA_PLATFORM", platformVariable);
        QProcess driver;
        driver.setProcessEnvironment(environment);
        // Port 0 asks the system for any free port, so one already taken on the test machine
        // cannot spoil the run.
        driver.start(QStringLiteral(KELTO_DRIVER_PATH),
                     arguments + QStringList{"--alpaca-port", "0", "--indi-port", "0"});
        QString err;
        QVERIFY2(waitForError(driver, Listening, err), qPrintable(err));
        // An equality, so a notice that appears although a platform was chosen fails as much as a
        // missing one.
        QCOMPARE(err.contains(HeadlessNotice), notice);

        driver.terminate();
        QVERIFY(driver.waitForFinished(60000));
        // On Unix terminate() sends SIGTERM. A process killed by that signal would report
        // CrashExit, so this demands an orderly end, and the exit code below means something only
        // after one.
        QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
        QCOMPARE(driver.exitCode(), 0);
    }

    // A message the hand box would show in a box goes to the log instead,
    // and nothing waits for a box nobody can see.
    void messagesGoToTheLog()
    {
        QTemporaryDir settings;
        const ProgramResult result = runProgram(QStringLiteral(KELTO_DRIVER_PATH), {"--port-map", "40=/dev/ttyACM0"},
                                                telescopeComputer(settings));
        // Checked first, because the exit code of a run that had to be given up says nothing.
        QVERIFY2(result.finished, "waited for ever");
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(HeadlessNotice), qPrintable(result.err));
        QVERIFY2(result.err.contains("Message: --port-map takes N=PATH with N from 1 to 36, not \"40=/dev/ttyACM0\""),
                 qPrintable(result.err));
    }

    // A service that cannot serve ends, naming where it tried to listen and
    // why, so the unit's restart policy takes over: either interface, the
    // other one bound; an INDI interface switched off costs nothing.
    void endsWhenItCannotListen_data()
    {
        // clang-format off
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("reason");

        QTest::newRow("Alpaca port taken") << "alpaca" << "127.0.0.1" << "already in use";
        // This address is from a block reserved for documentation, so no network interface should
        // carry it and the bind fails whatever the port.
        QTest::newRow("Alpaca address not on this computer") << "alpaca" << "192.0.2.1" << "not available";
        QTest::newRow("INDI port taken") << "indi" << "127.0.0.1" << "already in use";
        QTest::newRow("INDI address not on this computer") << "indi" << "192.0.2.1" << "not available";
        // clang-format on
    }
    void endsWhenItCannotListen()
    {
        QFETCH(QString, interface);
        QFETCH(QString, address);
        QFETCH(QString, reason);

        QTcpServer taken;
        // No port is given, so the system picks a free one, and it stays occupied until the test
        // function returns.
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        const QString port = QString::number(taken.serverPort());
        // For "indi" the arguments become --indi-bind, --indi-port with the occupied port, and
        // --alpaca-port 0, so only the interface under test can fail.
        const QString other = interface == "alpaca" ? "indi" : "alpaca";
        QTemporaryDir settings;
        const ProgramResult result = runProgram(
            QStringLiteral(KELTO_DRIVER_PATH),
            {"--" + interface + "-bind", address, "--" + interface + "-port", port, "--" + other + "-port", "0"},
            telescopeComputer(settings));
        QVERIFY2(result.finished, "kept running");
        QCOMPARE(result.exitCode, 1);
        // Told once: where and why, then what follows from it.
        const QString name = interface == "alpaca" ? "Alpaca" : "INDI";
        // The address is escaped because its dots would match any character. The reason must stand
        // on the same line as address and port, and the consequence on the very next one, since a
        // dot does not match a newline here.
        const QRegularExpression named(
            QStringLiteral("%1 interface could not listen on %2 port %3: [^\n]*%4[^\n]*\n.*No %1 client could "
                           "reach the driver, so it stops")
                .arg(name, QRegularExpression::escape(address), port, reason));
        QVERIFY2(result.err.contains(named), qPrintable(result.err));
        QCOMPARE(result.err.count(QStringLiteral("could not listen")), 1);
    }

    void switchedOffIndiCostsNothing()
    {
        // Occupied on purpose: an attempt to listen there would fail.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        QTemporaryDir settings;
        QDir().mkpath(settings.path() + "/kelto-focuser");
        QFile file(settings.path() + "/kelto-focuser/profile.json");
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The switch is stored as the text "False", not as a JSON boolean.
        file.write(R"({"kelto-focuser.platform": {"INDI": {"Enabled": "False"}}})");
        // Closing flushes the buffered text to disk, which must happen before the driver starts
        // and reads it.
        file.close();
        QProcess driver;
        driver.setProcessEnvironment(telescopeComputer(settings));
        driver.start(QStringLiteral(KELTO_DRIVER_PATH),
                     {"--alpaca-port", "0", "--indi-port", QString::number(taken.serverPort())});
        QString err;
        QVERIFY2(waitForError(driver, "kelto-focuser ready", err), qPrintable(err));
        QVERIFY2(err.contains("INDI interface switched off in the settings"), qPrintable(err));
        driver.terminate();
        QVERIFY(driver.waitForFinished(60000));
        QCOMPARE(driver.exitCode(), 0);
    }

    // Where a display shows the driver, the operator hears of a missing
    // interface and keeps the hand box; one that serves an INDI server on
    // its standard input and output logs it and goes on.
    void bindFailureRule_data()
    {
        // clang-format off
        QTest::addColumn<bool>("noDisplay");
        QTest::addColumn<bool>("servedOnStdio");
        QTest::addColumn<int>("exitStatus"); // -1: goes on
        QTest::addColumn<bool>("told");

        QTest::newRow("display") << false << false << -1 << true;
        QTest::newRow("no display") << true << false << 1 << false;
        QTest::newRow("INDI server, display") << false << true << -1 << false;
        // Serving on standard input and output outweighs the missing display: with both true the
        // driver still goes on.
        QTest::newRow("INDI server, no display") << true << true << -1 << false;
        // clang-format on
    }
    void bindFailureRule()
    {
        QFETCH(bool, noDisplay);
        QFETCH(bool, servedOnStdio);
        QFETCH(int, exitStatus);
        QFETCH(bool, told);

        const QString reason = QStringLiteral("INDI interface could not listen on 127.0.0.1 port 7624: in use");
        // Announced before the call, since QTest fails a test whose expected message never
        // arrives. The row with a display expects no log line here.
        if (exitStatus > 0)
            QTest::ignoreMessage(QtCriticalMsg, "No INDI client could reach the driver, so it stops");
        else if (!told)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(reason + "; going on without the INDI interface"));
        RecordingMessages messages;
        const auto status =
            onBindFailure(bindFailurePolicy(noDisplay, servedOnStdio), QStringLiteral("INDI"), reason, messages);
        // An empty result means carry on and becomes -1 to match the table; a value is the exit
        // status to end with.
        QCOMPARE(status.value_or(-1), exitStatus);
        QCOMPARE(messages.texts.size(), told ? 1 : 0);
        if (told) {
            QCOMPARE(messages.last(), reason + ".\nNo INDI client can reach the driver; the hand box works as usual.");
            QCOMPARE(messages.icons.last(), Messages::Icon::Warning);
        }
    }
};

// The guiless main creates no GUI application, so this test program needs no display itself.
QTEST_GUILESS_MAIN(tst_HeadlessStart)
#include "tst_HeadlessStart.moc"
