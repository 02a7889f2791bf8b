// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace kelto::test;

namespace {

QString fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// `cmake --install` of this build tree into `prefix`, below `destdir` when
// one is given, as packaging does.
bool install(const QString &prefix, const QString &destdir = QString())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!destdir.isEmpty())
        environment.insert("DESTDIR", destdir);
    const ProgramResult result = runProgram(QStringLiteral(KELTO_CMAKE),
                                            {"--install", QStringLiteral(KELTO_BUILD_TREE), "--prefix", prefix},
                                            environment);
    if (result.exitCode != 0)
        qWarning().noquote() << result.out << result.err;
    return result.exitCode == 0;
}

// systemd run for the user whose home is `home`, with nothing of the
// test's own session.
ProgramResult userSystemd(const QString &home, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
        environment.remove(QString::fromLatin1(name));
    environment.insert("HOME", home);
    const QString runtime = home + QStringLiteral("/.run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert("XDG_RUNTIME_DIR", runtime);
    return runProgram(QStringLiteral("systemd-analyze"), QStringList{"--user"} + arguments, environment);
}

} // namespace

class tst_Install : public QObject {
    Q_OBJECT
private slots:
    // The user unit goes where systemd looks for it with this prefix, and
    // starts the driver installed beside it.
    void unitWhereSystemdFindsIt_data()
    {
        QTest::addColumn<QString>("prefix"); // "~" is the user's home
        QTest::addColumn<bool>("staged");    // installed below DESTDIR, as a package is made
        QTest::addColumn<QString>("unitFolder");

        QTest::newRow("the user's ~/.local") << "~/.local" << false << "~/.local/share/systemd/user";
        QTest::newRow("/usr, for a package") << "/usr" << true << "/usr/lib/systemd/user";
        QTest::newRow("/usr/local") << "/usr/local" << true << "/usr/local/lib/systemd/user";
    }
    void unitWhereSystemdFindsIt()
    {
        QFETCH(QString, prefix);
        QFETCH(bool, staged);
        QFETCH(QString, unitFolder);

        QTemporaryDir dir;
        const QString home = dir.filePath("home");
        const QString stage = staged ? dir.filePath("stage") : QString();
        prefix.replace("~", home);
        unitFolder.replace("~", home);
        QVERIFY(install(prefix, stage));

        const QString unit = stage + unitFolder + "/kelto-focuser.service";
        QVERIFY2(fileText(unit).contains("\nExecStart=" + prefix + "/bin/kelto-focuser\n"), qPrintable(unit));
        QVERIFY(QFile::exists(stage + prefix + "/bin/kelto-focuser"));
        const ProgramResult paths = userSystemd(home, {"unit-paths"});
        QCOMPARE(paths.exitCode, 0);
        QVERIFY2(paths.out.split('\n').contains(unitFolder), qPrintable(paths.out));
        if (!staged) {
            // By name, as `systemctl --user enable kelto-focuser` finds it;
            // this also checks that the program it starts is there.
            const ProgramResult verify = userSystemd(home, {"verify", "kelto-focuser.service"});
            QVERIFY2(verify.exitCode == 0, qPrintable(verify.err));
        }
    }

    // What the installation holds, read by what reads it on a desktop.
    void filesTheirReadersAccept()
    {
        QTemporaryDir dir;
        const QString prefix = dir.filePath("home/.local");
        QVERIFY(install(prefix));

        for (const QString &program : {"kelto-focuser", "kelto-sim"}) {
            const ProgramResult version = runProgram(prefix + "/bin/" + program, {"--version"});
            QVERIFY2(version.out.startsWith(program + " " KELTO_VERSION_TEXT "\n"), qPrintable(version.out));

            const QString page = prefix + "/share/man/man1/" + program + ".1.gz";
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("MANWIDTH", "80");
            const ProgramResult man = runProgram("man", {"--warnings", "-l", page}, environment);
            QCOMPARE(man.exitCode, 0);
            QVERIFY2(man.err.isEmpty(), qPrintable(man.err));
            QVERIFY2(man.out.contains(QRegularExpression("NAME\n +" + QString(program) + " +- ")), qPrintable(man.out));

            // Every flag the program offers is described in its page.
            const ProgramResult help = runProgram(prefix + "/bin/" + program, {"--help"});
            const QRegularExpression flag(QStringLiteral("^ +(?:-\\w, )?(--[\\w-]+)"),
                                          QRegularExpression::MultilineOption);
            int flags = 0;
            for (const QRegularExpressionMatch &m : flag.globalMatch(help.out)) {
                ++flags;
                QVERIFY2(man.out.contains(m.captured(1)), qPrintable(m.captured(1) + " not in " + page));
            }
            QVERIFY2(flags > 0, qPrintable(help.out));
        }

        const QStringList metainfo = QDir(prefix + "/share/metainfo").entryList({"*.metainfo.xml"});
        QCOMPARE(metainfo.size(), 1);
        const QString metainfoPath = prefix + "/share/metainfo/" + metainfo.first();
        const ProgramResult validation = runProgram("appstreamcli", {"validate", "--no-net", metainfoPath});
        QVERIFY2(validation.exitCode == 0, qPrintable(validation.out + validation.err));

        // The entry names the menu entry, and the menu entry its icon.
        const auto launchable = QRegularExpression("<launchable type=\"desktop-id\">([^<]+)</launchable>")
                                    .match(fileText(metainfoPath));
        QVERIFY(launchable.hasMatch());
        const QString desktop = prefix + "/share/applications/" + launchable.captured(1);
        const auto icon = QRegularExpression("\nIcon=([^\n]+)\n").match(fileText(desktop));
        QVERIFY2(icon.hasMatch(), qPrintable(desktop));
        QVERIFY(QFile::exists(prefix + "/share/icons/hicolor/scalable/apps/" + icon.captured(1) + ".svg"));
        QVERIFY(fileText(desktop).contains("\nExec=kelto-focuser\n"));
    }
};

QTEST_GUILESS_MAIN(tst_Install)
#include "tst_Install.moc"
