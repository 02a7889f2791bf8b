// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/DriverProcess.h"
#include "support/ProcStats.h"
#include "support/RawHttp.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/resource.h>
#include <vector>

using namespace kelto;

namespace {

// The soft limit on open files of a running process, from /proc.
long softLimitOf(qint64 pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression line(QStringLiteral("^Max open files\\s+(\\S+)"),
                                         QRegularExpression::MultilineOption);
    const QString soft = line.match(QString::fromLatin1(limits.readAll())).captured(1);
    return soft == QLatin1String("unlimited") ? -1 : soft.toLong();
}

int openDescriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// What a process holds open, one "descriptor -> target" per line: shown
// when a test finds it out of descriptors for longer than it should be.
QString descriptorTable(qint64 pid)
{
    QString table;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::System))
        table += QStringLiteral("%1 -> %2\n").arg(fd, QFile::symLinkTarget(folder + QLatin1Char('/') + fd));
    return table;
}

// Waits until a process holds as many descriptors as it held a quarter of
// a second before.
bool settles(qint64 pid)
{
    int before = openDescriptors(pid);
    for (int i = 0; i < 40; ++i) {
        QTest::qWait(250);
        const int now = openDescriptors(pid);
        if (now == before)
            return true;
        before = now;
    }
    return false;
}

// Whether the program still runs, how it ended if not, and what it said.
QString aftermath(test::DriverProcess &driver)
{
    const QString state =
        driver.running() ? QStringLiteral("running, holding:\n%1").arg(descriptorTable(driver.pid()))
                         : QStringLiteral("ended (%1 %2)\n")
                               .arg(driver.exitedNormally() ? QStringLiteral("exit code") : QStringLiteral("signal"))
                               .arg(driver.exitCode());
    return state + driver.log();
}

} // namespace

// The driver program and its limit on open files: each network client is
// a descriptor.
class tst_OpenFileLimits : public QObject {
    Q_OBJECT

private slots:
    // A desktop session's soft limit (often 1024) is lifted to the hard one.
    void softLimitIsLifted()
    {
        rlimit own{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &own) == 0);
        if (own.rlim_max == RLIM_INFINITY || own.rlim_max <= 64)
            QSKIP("this process has no finite hard limit above 64 to lift to");
        QTemporaryDir home;
        test::DriverProcess driver(home.path());
        driver.setChildSetup([] {
            rlimit files{};
            ::getrlimit(RLIMIT_NOFILE, &files);
            files.rlim_cur = 64;
            ::setrlimit(RLIMIT_NOFILE, &files);
        });
        QVERIFY(driver.start());
        QVERIFY2(driver.waitReady(), qPrintable(driver.log()));
        QCOMPARE(softLimitOf(driver.pid()), long(own.rlim_max));
    }

    // With no descriptor to spare, a newcomer is refused at once rather
    // than left waiting, a Halt is still served, the driver does not spin
    // on the connections it cannot take, and once descriptors are free
    // again a client is served as ever.
    void outOfDescriptors()
    {
        QTemporaryDir home;
        test::DriverProcess driver(home.path());
        QVERIFY(driver.start());
        QVERIFY2(driver.waitReady(), qPrintable(driver.log()));
        const auto port = driver.alpacaPort();
        QVERIFY(port);
        // On a busy machine the program may still be finishing its start-up
        // when it says it is ready: the limit goes down once it has answered
        // a client and holds as many descriptors as a moment before.
        QVERIFY2(test::RawHttpConnection(*port).get("/api/v1/focuser/0/connected").status == 200,
                 qPrintable(aftermath(driver)));
        QVERIFY2(settles(driver.pid()), qPrintable(aftermath(driver)));
        // A few descriptors left, however many the program holds now.
        // Only the soft limit goes down, so that it can go back up.
        rlimit before{};
        QVERIFY(::prlimit(pid_t(driver.pid()), RLIMIT_NOFILE, nullptr, &before) == 0);
        const rlimit tight{rlim_t(openDescriptors(driver.pid()) + 4), before.rlim_max};
        QVERIFY(::prlimit(pid_t(driver.pid()), RLIMIT_NOFILE, &tight, nullptr) == 0);

        std::vector<std::unique_ptr<test::RawHttpConnection>> crowd;
        int served = 0, refused = 0;
        QStringList answers;
        for (int i = 0; i < 24; ++i) {
            crowd.push_back(std::make_unique<test::RawHttpConnection>(*port));
            const int status = crowd.back()->get("/api/v1/focuser/0/connected").status;
            served += status == 200;
            refused += status == 503;
            answers << QString::number(status);
            if (!driver.running())
                break;
        }
        QVERIFY2(served > 0 && refused > 0 && served + refused == 24,
                 qPrintable(QStringLiteral("answers %1\n%2").arg(answers.join(QLatin1Char(' ')), aftermath(driver))));
        test::RawHttpConnection halt(*port);
        const test::HttpAnswer a = halt.put("/api/v1/focuser/0/halt", "ClientID=5");
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json()["ErrorMessage"].toString(), QStringLiteral("The scope is not connected"));

        // More wait in the kernel's queue, to be taken when they can be.
        std::vector<std::unique_ptr<QTcpSocket>> waiting;
        for (int i = 0; i < 16; ++i) {
            waiting.push_back(std::make_unique<QTcpSocket>());
            waiting.back()->connectToHost(QHostAddress::LocalHost, *port);
        }
        const double cpu = test::cpuShareOver(driver.pid(), 1000).percent;
        QVERIFY2(cpu < 50, qPrintable(QStringLiteral("%1 % of a core while out of descriptors").arg(cpu)));

        // Descriptors free again: the clients gone, and the limit back where
        // it was, so that nothing else the program may have opened meanwhile
        // keeps them scarce.
        crowd.clear();
        waiting.clear();
        QVERIFY(::prlimit(pid_t(driver.pid()), RLIMIT_NOFILE, &before, nullptr) == 0);
        const bool servedAgain = QTest::qWaitFor(
            [&] { return test::RawHttpConnection(*port).get("/api/v1/focuser/0/connected").status == 200; }, 10000);
        QVERIFY2(servedAgain, qPrintable(aftermath(driver)));
        QVERIFY(driver.log().contains("Alpaca interface is out of file descriptors: new connections are refused"));
    }
};

QTEST_MAIN(tst_OpenFileLimits)
#include "tst_OpenFileLimits.moc"
