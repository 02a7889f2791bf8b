// SPDX-License-Identifier: GPL-3.0-or-later
#include "ascom/FocuserReads.h"
#include "support/ProgramRun.h"
#include "support/StdioDriver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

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
    const ProgramResult result = runProgram(
        QStringLiteral(KELTO_CMAKE), {"--install", QStringLiteral(KELTO_BUILD_TREE), "--prefix", prefix}, environment);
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

// The installed menu entry of `prefix`, found as the software centres find
// it: through the metainfo's launchable.
QString desktopEntry(const QString &prefix)
{
    const QStringList metainfo = QDir(prefix + "/share/metainfo").entryList({"*.metainfo.xml"});
    if (metainfo.size() != 1)
        return QString();
    const auto launchable = QRegularExpression("<launchable type=\"desktop-id\">([^<]+)</launchable>")
                                .match(fileText(prefix + "/share/metainfo/" + metainfo.first()));
    return launchable.hasMatch() ? prefix + "/share/applications/" + launchable.captured(1) : QString();
}

// A key's value in a desktop entry or a unit file.
QString keyValue(const QString &text, const QString &key)
{
    const auto m = QRegularExpression("\n" + QRegularExpression::escape(key) + "=([^\n]*)\n").match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// An X server of the test's own, without a screen of any real display.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        m_server.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
        const QDeadlineTimer deadline(20000);
        while (!m_name.endsWith('\n') && m_server.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            m_server.waitForReadyRead(100);
            m_name += QString::fromLatin1(m_server.readAllStandardOutput());
        }
        m_name = m_name.endsWith('\n') ? ":" + m_name.trimmed() : QString();
    }
    ~VirtualDisplay()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
    }
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

// One focuser of a driver list of INDI programs.
struct ListedDriver {
    QString group, label, manufacturer, driverName, program, version;
};

// Reads a driver list as INDI programs do, holding it to the structure such
// files have: <driversList> of <devGroup group>, each of <device label
// manufacturer> with one <driver name>PROGRAM</driver> and one <version>.
// Whatever else it holds, and XML that is not well-formed, is a problem.
QList<ListedDriver> readDriverList(const QString &path, QStringList &problems)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problems << "cannot be read";
        return {};
    }
    QXmlStreamReader xml(&file);
    QList<ListedDriver> drivers;
    const auto attribute = [&](const char *name) {
        const QString value = xml.attributes().value(QLatin1String(name)).toString();
        if (value.isEmpty())
            problems << QStringLiteral("<%1> without %2").arg(xml.name().toString(), QLatin1String(name));
        return value;
    };
    const auto only = [&](const char *tag) {
        if (xml.name() != QLatin1String(tag)) {
            problems << QStringLiteral("<%1> where <%2> belongs").arg(xml.name().toString(), QLatin1String(tag));
            xml.skipCurrentElement();
            return false;
        }
        return true;
    };
    if (!xml.readNextStartElement() || !only("driversList"))
        problems << "no <driversList>";
    while (!xml.hasError() && xml.readNextStartElement()) {
        if (!only("devGroup"))
            continue;
        const QString group = attribute("group");
        while (xml.readNextStartElement()) {
            if (!only("device"))
                continue;
            ListedDriver d{group, attribute("label"), attribute("manufacturer"), {}, {}, {}};
            int drivers_ = 0, versions = 0;
            while (xml.readNextStartElement()) {
                if (xml.name() == u"driver") {
                    ++drivers_;
                    d.driverName = attribute("name");
                    d.program = xml.readElementText();
                } else if (xml.name() == u"version") {
                    ++versions;
                    d.version = xml.readElementText();
                } else {
                    problems << QStringLiteral("<%1> in <device>").arg(xml.name().toString());
                    xml.skipCurrentElement();
                }
            }
            if (drivers_ != 1 || versions != 1)
                problems << QStringLiteral("device %1 with %2 <driver> and %3 <version>")
                                .arg(d.label)
                                .arg(drivers_)
                                .arg(versions);
            drivers << d;
        }
    }
    if (xml.hasError())
        problems << xml.errorString();
    return drivers;
}

} // namespace

class tst_Install : public QObject {
    Q_OBJECT
private slots:
    // The user unit goes where systemd looks for it with this prefix, and
    // starts the driver installed beside it.
    void unitWhereSystemdFindsIt_data()
    {
        // clang-format off
        QTest::addColumn<QString>("prefix"); // "~" is the user's home
        QTest::addColumn<bool>("staged");    // installed below DESTDIR, as a package is made
        QTest::addColumn<QString>("unitFolder");

        QTest::newRow("the user's ~/.local") << "~/.local" << false << "~/.local/share/systemd/user";
        QTest::newRow("/usr, for a package") << "/usr" << true << "/usr/lib/systemd/user";
        QTest::newRow("/usr/local") << "/usr/local" << true << "/usr/local/lib/systemd/user";
        // clang-format on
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
            QVERIFY2(man.out.contains(QRegularExpression("NAME\n +" + QString(program) + "(?:, [\\w-]+)* +- ")),
                     qPrintable(man.out));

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
        const ProgramResult validation =
            runProgram("appstreamcli", {"validate", "--pedantic", "--no-net", metainfoPath});
        QVERIFY2(validation.exitCode == 0, qPrintable(validation.out + validation.err));
        // Neither the validator nor the software centres take an upper-case
        // id or one that is not reverse-DNS.
        QVERIFY2(QRegularExpression("^[a-z][a-z0-9_]*(\\.[a-z][a-z0-9_]*){2,}\\.metainfo\\.xml$")
                     .match(metainfo.first())
                     .hasMatch(),
                 qPrintable(metainfo.first()));

        // The entry names the menu entry, and the menu entry its icon.
        const QString desktop = desktopEntry(prefix);
        QVERIFY2(QFile::exists(desktop), qPrintable(desktop));
        const auto icon = QRegularExpression("\nIcon=([^\n]+)\n").match(fileText(desktop));
        QVERIFY2(icon.hasMatch(), qPrintable(desktop));
        QVERIFY(QFile::exists(prefix + "/share/icons/hicolor/scalable/apps/" + icon.captured(1) + ".svg"));
        QVERIFY(fileText(desktop).contains("\nExec=kelto-focuser\n"));
    }

    // An INDI program finds the focuser in the installed driver list, under
    // Focusers, and its server starts the program the list names, found
    // beside the driver, which answers through its pipes as the device the
    // list labels, in the version the list gives.
    void indiDriverListNamesTheDriver()
    {
        QTemporaryDir dir;
        const QString prefix = dir.filePath("home/.local");
        QVERIFY(install(prefix));

        QStringList problems;
        const QList<ListedDriver> listed = readDriverList(prefix + "/share/indi/indi_kelto_focuser.xml", problems);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QCOMPARE(listed.size(), 1);
        const ListedDriver &d = listed.first();
        QCOMPARE(d.group, QString("Focusers"));
        QCOMPARE(d.label, kelto::FocuserReads::Name());
        QCOMPARE(d.manufacturer, QString("ZEPRA"));
        QCOMPARE(d.program, QString("indi_kelto_focuser"));
        QCOMPARE(d.version, kelto::FocuserReads::DriverVersion());

        // Installed as a link to the driver beside it, so the two never differ.
        const QFileInfo program(prefix + "/bin/" + d.program);
        QVERIFY2(program.isSymLink(), qPrintable(program.filePath()));
        QCOMPARE(program.canonicalFilePath(), QFileInfo(prefix + "/bin/kelto-focuser").canonicalFilePath());

        StdioDriver driver(dir.filePath("config"), {}, program.filePath());
        QVERIFY(driver.start());
        driver.send("<getProperties version='1.7'/>\n");
        QVERIFY2(driver.waitFor([&] { return driver.defined("DRIVER_INFO"); }), qPrintable(driver.log()));
        QCOMPARE(driver.elements().first().attribute(u"device"), d.label);
        QCOMPARE(driver.value("DRIVER_INFO", "DRIVER_EXEC"), d.program);
        QCOMPARE(driver.value("DRIVER_INFO", "DRIVER_VERSION"), d.version);
        driver.closeInput();
        QVERIFY(driver.waitFinished());
        QCOMPARE(driver.process().exitCode(), 0);

        // Its manual page is the driver's.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("MANWIDTH", "80");
        const ProgramResult man =
            runProgram("man", {"--warnings", "-l", prefix + "/share/man/man1/indi_kelto_focuser.1.gz"}, environment);
        QCOMPARE(man.exitCode, 0);
        QVERIFY2(man.out.contains("indi_kelto_focuser - driver"), qPrintable(man.out));
        QVERIFY2(man.out.contains("INDI SERVER"), qPrintable(man.out));
    }

    // The running hand box is the menu entry's window: its class (X11's
    // WM_CLASS, what the desktop matches the entry's StartupWMClass with) is
    // the one the installed entry names.
    void runningWindowMatchesMenuEntry()
    {
        QTemporaryDir dir;
        const QString prefix = dir.filePath("home/.local");
        QVERIFY(install(prefix));
        const QString windowClass = keyValue(fileText(desktopEntry(prefix)), "StartupWMClass");
        QVERIFY2(!windowClass.isEmpty(), "the menu entry names no StartupWMClass");

        VirtualDisplay display;
        QVERIFY2(!display.name().isEmpty(), "Xvfb did not start");
        QProcessEnvironment environment = withoutDisplay();
        environment.insert("DISPLAY", display.name());
        environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        QProcess driver;
        driver.setProcessEnvironment(environment);
        driver.setStandardInputFile(QProcess::nullDevice());
        driver.start(prefix + "/bin/kelto-focuser", {"--alpaca-port", "0", "--indi-port", "0"});
        QString err;
        QVERIFY2(waitForError(driver, "kelto-focuser ready", err), qPrintable(err));

        // xwininfo lists every window with its name and its class.
        const QRegularExpression handBox("\"\\s*ZEPRA KELTO Focuser\": \\(\"([^\"]*)\" \"([^\"]*)\"\\)");
        QRegularExpressionMatch match;
        QString windows;
        const QDeadlineTimer deadline(20000);
        while (!match.hasMatch() && !deadline.hasExpired()) {
            windows = runProgram("xwininfo", {"-display", display.name(), "-root", "-tree"}).out;
            match = handBox.match(windows);
            if (!match.hasMatch())
                QTest::qWait(100);
        }
        driver.terminate();
        QVERIFY(driver.waitForFinished(20000));
        QVERIFY2(match.hasMatch(), qPrintable(windows));
        QCOMPARE(match.captured(2), windowClass);
    }

    // Run as the installed unit runs it, every message the driver logs
    // starts with the journal's priority for its level.
    void unitGivesJournalPriorities_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("levelsSeen");

        // Qt itself warns of the missing runtime folder.
        QTest::newRow("start and stop") << QStringList{"--alpaca-port", "0", "--indi-port", "0"} << 0
                                        << QStringList{"info", "warning"};
        QTest::newRow("no client can reach it") << QStringList{"--alpaca-bind", "192.0.2.1", "--indi-port", "0"}
                                                << 1 << QStringList{"warning"};
        // clang-format on
    }
    void unitGivesJournalPriorities()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, levelsSeen);

        QTemporaryDir dir;
        const QString prefix = dir.filePath("home/.local");
        QVERIFY(install(prefix));
        const QString unit = fileText(prefix + "/share/systemd/user/kelto-focuser.service");
        // The unit sets it as Environment="NAME=VALUE", with systemd's "%%"
        // for each "%".
        const auto pattern = QRegularExpression("\nEnvironment=\"QT_MESSAGE_PATTERN=([^\"\n]*)\"\n").match(unit);
        QVERIFY2(pattern.hasMatch(), qPrintable(unit));

        // Each message is preceded by its level, so that the priority the
        // unit's pattern puts at the start of its line can be read against
        // it.
        QProcessEnvironment environment = withoutDisplay();
        environment.remove("XDG_RUNTIME_DIR");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QT_MESSAGE_PATTERN", "%{type}\x1e" + pattern.captured(1).replace("%%", "%"));
        environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        QProcess driver;
        driver.setProcessEnvironment(environment);
        driver.setStandardInputFile(QProcess::nullDevice());
        driver.start(prefix + "/bin/kelto-focuser", arguments);
        QString err;
        if (exitCode == 0) {
            QVERIFY2(waitForError(driver, "kelto-focuser ready", err), qPrintable(err));
            driver.terminate();
        }
        QVERIFY(driver.waitForFinished(20000));
        err += QString::fromLocal8Bit(driver.readAllStandardError());
        QCOMPARE(driver.exitCode(), exitCode);

        const QHash<QString, QString> priority{
            {"debug", "7"}, {"info", "6"}, {"warning", "4"}, {"critical", "3"}, {"fatal", "2"}};
        QSet<QString> seen;
        const QRegularExpression message("(?:^|\n)(\\w+)\x1e(?:<(\\d)>)?");
        for (const QRegularExpressionMatch &m : message.globalMatch(err)) {
            QVERIFY2(priority.contains(m.captured(1)), qPrintable(err));
            QVERIFY2(
                m.captured(2) == priority.value(m.captured(1)),
                qPrintable(m.captured(1) + " message without priority " + priority.value(m.captured(1)) + ":\n" + err));
            seen.insert(m.captured(1));
        }
        for (const QString &level : levelsSeen)
            QVERIFY2(seen.contains(level), qPrintable("no " + level + " message in:\n" + err));
    }
};

QTEST_GUILESS_MAIN(tst_Install)
#include "tst_Install.moc"
