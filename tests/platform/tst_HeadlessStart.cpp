// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BindFailure.h"
#include "support/ProgramRun.h"
#include "support/RecordingMessages.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace kelto;
using namespace kelto::test;

namespace {

const QString Listening = QStringLiteral("Alpaca interface listening on");
const QString HeadlessNotice = QStringLiteral("running headless on the offscreen platform");

// The driver's surroundings on a telescope computer reached over SSH: no
// display, settings of its own, a network port of its own.
QProcessEnvironment telescopeComputer(const QTemporaryDir &settings)
{
    QProcessEnvironment environment = withoutDisplay();
    environment.insert("XDG_CONFIG_HOME", settings.path());
    return environment;
}

} // namespace

class tst_HeadlessStart : public QObject {
    Q_OBJECT
private slots:
    void runsWithoutADisplay_data()
    {
        QTest::addColumn<QString>("platformVariable");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("notice");

        QTest::newRow("nothing chosen") << "" << QStringList{} << true;
        QTest::newRow("QT_QPA_PLATFORM chosen") << "minimal" << QStringList{} << false;
        QTest::newRow("-platform chosen") << "" << QStringList{"-platform", "offscreen"} << false;
    }
    void runsWithoutADisplay()
    {
        QFETCH(QString, platformVariable);
        QFETCH(QStringList, arguments);
        QFETCH(bool, notice);

        QTemporaryDir settings;
        QProcessEnvironment environment = telescopeComputer(settings);
        if (!platformVariable.isEmpty())
            environment.insert("QT_QPA_PLATFORM", platformVariable);
        QProcess driver;
        driver.setProcessEnvironment(environment);
        driver.start(QStringLiteral(KELTO_DRIVER_PATH), arguments + QStringList{"--alpaca-port", "0", "--indi-port", "0"});
        QString err;
        QVERIFY2(waitForError(driver, Listening, err), qPrintable(err));
        QCOMPARE(err.contains(HeadlessNotice), notice);

        driver.terminate();
        QVERIFY(driver.waitForFinished(60000));
        QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
        QCOMPARE(driver.exitCode(), 0);
    }

    // A message the hand box would show in a box goes to the log instead,
    // and nothing waits for a box nobody can see.
    void messagesGoToTheLog()
    {
        QTemporaryDir settings;
        const ProgramResult result =
            runProgram(QStringLiteral(KELTO_DRIVER_PATH), {"--port-map", "40=/dev/ttyACM0"}, telescopeComputer(settings));
        QVERIFY2(result.finished, "waited for ever");
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(HeadlessNotice), qPrintable(result.err));
        QVERIFY2(result.err.contains("Message: --port-map takes N=PATH with N from 1 to 36, not \"40=/dev/ttyACM0\""),
                 qPrintable(result.err));
    }

    // A service that cannot serve ends, naming where it tried to listen and
    // why, so the unit's restart policy takes over.
    void endsWhenItCannotListen_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("reason");

        QTest::newRow("port taken") << "127.0.0.1" << "already in use";
        QTest::newRow("address not on this computer") << "192.0.2.1" << "not available";
    }
    void endsWhenItCannotListen()
    {
        QFETCH(QString, address);
        QFETCH(QString, reason);

        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        const QString port = QString::number(taken.serverPort());
        QTemporaryDir settings;
        const ProgramResult result = runProgram(QStringLiteral(KELTO_DRIVER_PATH),
                                                {"--alpaca-bind", address, "--alpaca-port", port},
                                                telescopeComputer(settings));
        QVERIFY2(result.finished, "kept running");
        QVERIFY(result.exitCode > 0);
        // Told once: where and why, then what follows from it.
        const QRegularExpression named(QStringLiteral("could not listen on %1 port %2: [^\n]*%3[^\n]*\n.*so it stops")
                                           .arg(QRegularExpression::escape(address), port, reason));
        QVERIFY2(result.err.contains(named), qPrintable(result.err));
        QCOMPARE(result.err.count(QStringLiteral("could not listen")), 1);
    }

    // Where a display shows the driver, the operator hears of a missing
    // interface and keeps the hand box; an optional interface costs a log
    // line only.
    void bindFailureRule_data()
    {
        QTest::addColumn<bool>("required");
        QTest::addColumn<bool>("noDisplay");
        QTest::addColumn<int>("exitStatus"); // -1: goes on
        QTest::addColumn<bool>("told");

        QTest::newRow("required, display") << true << false << -1 << true;
        QTest::newRow("required, no display") << true << true << 1 << false;
        QTest::newRow("optional, display") << false << false << -1 << false;
        QTest::newRow("optional, no display") << false << true << -1 << false;
    }
    void bindFailureRule()
    {
        QFETCH(bool, required);
        QFETCH(bool, noDisplay);
        QFETCH(int, exitStatus);
        QFETCH(bool, told);

        const QString reason = QStringLiteral("Interface could not listen on 127.0.0.1 port 7624: in use");
        if (exitStatus > 0)
            QTest::ignoreMessage(QtCriticalMsg, "No client could reach the driver, so it stops");
        else if (!told)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^" + QRegularExpression::escape(reason)));
        RecordingMessages messages;
        const auto status = onBindFailure(required ? ClientInterface::Required : ClientInterface::Optional, noDisplay,
                                          reason, messages);
        QCOMPARE(status.value_or(-1), exitStatus);
        QCOMPARE(messages.texts.size(), told ? 1 : 0);
        if (told) {
            QVERIFY(messages.last().startsWith(reason));
            QCOMPARE(messages.icons.last(), Messages::Icon::Warning);
        }
    }
};

QTEST_GUILESS_MAIN(tst_HeadlessStart)
#include "tst_HeadlessStart.moc"
