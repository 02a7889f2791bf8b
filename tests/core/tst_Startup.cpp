// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Startup.h"
#include "core/DesktopHelpers.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/RefreshHandBox.h"
#include "core/SerialPort.h"
#include "core/SettingValues.h"
#include "core/SettingsMigration.h"
#include "core/Shell.h"
#include "core/Shutdown.h"
#include "platform/PortMap.h"
#include "platform/ProfileStore.h"
#include "platform/QtSerialPortService.h"
#include "support/RecordingMessages.h"
#include "support/RecordingProfile.h"
#include "ui/WindowsDisplay.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kelto;
namespace st = kelto::settings;

namespace {

// Stands in for the desktop's browser. The URL is noted before the result is returned, so a
// refused open is in the list too.
struct FakeShell : Shell {
    bool succeed = true;
    QStringList opened;
    bool openUrl(const QString &url) override
    {
        opened << url;
        return succeed;
    }
};

// A store that fails every write of one key, as a full disk would, and
// optionally the first read of another.
class FailingProfile : public test::RecordingProfile {
public:
    // The failing names are matched against the setting's name alone, not its id or subkey.
    FailingProfile(Profile &store, QString failingWrite, QString failingFirstRead = QString())
        : RecordingProfile(store), m_write(std::move(failingWrite)), m_read(std::move(failingFirstRead))
    {
    }
    // The throw comes before the base class is called, so a failed write reaches neither the
    // wrapped store nor the record in `writes`. A test can therefore read `writes` as the list of
    // what got through.
    void Write(const QString &id, const QString &name, const QString &value, const QString &subkey) override
    {
        if (name == m_write)
            throw DriverError(errors::ProfileFailed, QStringLiteral("test"), QStringLiteral("disk full"));
        RecordingProfile::Write(id, name, value, subkey);
    }
    QString Read(const QString &id, const QString &name, const QString &subkey) override
    {
        if (name == m_read) {
            // Cleared before the throw, since nothing after it runs. The next read of the same key
            // then goes through, which makes this a passing fault and not a lasting one.
            m_read.clear();
            throw DriverError(errors::ProfileFailed, QStringLiteral("test"), QStringLiteral("read error"));
        }
        return RecordingProfile::Read(id, name, subkey);
    }

private:
    QString m_write;
    QString m_read;
};

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Runs the real start-up code on a real profile file in a temporary directory, with messages and
// browser calls recorded instead of shown. A test usually prepares the stored texts with
// seededStore() and put(), calls start(), then compares three things: the running state, the
// widgets' texts and what is stored. The directory is shared by all tests, so init() replaces the
// profile before each one and cleanup() takes down the windows after it.
class tst_Startup : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // start() builds the port map from the store, the serial service from the port map, and hands
    // the service to the state. Members are destroyed in reverse order of declaration, so this
    // order lets each user go before what it was built on.
    std::unique_ptr<ProfileStore> m_store;
    std::unique_ptr<PortMap> m_portMap;
    std::unique_ptr<QtSerialPortService> m_serial;
    std::unique_ptr<DriverState> m_state;
    test::RecordingMessages m_messages;
    FakeShell m_shell;

    // The old file has to go before load(), or the new store would pick up the values of the
    // previous test or data row.
    void freshStore()
    {
        QFile::remove(m_dir.filePath("profile.json"));
        m_store = std::make_unique<ProfileStore>(m_dir.path());
        m_store->load();
    }
    // Writes the raw text with no conversion or range check, so a test can store what a setting
    // would not accept, such as "perhaps" for a flag.
    void put(const st::Setting &s, const QString &text) { m_store->Write(DriverId, s.key(), text, s.subkey()); }
    // Asks the store and not the driver state, as the two may differ on purpose: a flag can be
    // stored as "True" while the running state holds false.
    QString storedText(const st::Setting &s) { return m_store->Read(DriverId, s.key(), s.subkey()); }
    // A store as a first run leaves it, ready for values to be changed.
    void seededStore()
    {
        freshStore();
        // Done before any put(), so that the values a test stores afterwards meet an up-to-date
        // profile at start() and are not replaced by defaults.
        st::runMainLadder(*m_store);
    }

    // Another profile can be passed to make reads or writes fail. It replaces the one given to
    // Main, while the port map is still built on m_store. The state is kept in a member, so when
    // Main throws the test can still reach the windows made so far.
    void start(bool standalone = true, Profile *profile = nullptr)
    {
        m_portMap = std::make_unique<PortMap>(*m_store);
        m_serial = std::make_unique<QtSerialPortService>(*m_portMap);
        m_state = std::make_unique<DriverState>();
        StartupServices services;
        services.profile = profile ? profile : m_store.get();
        services.serial = m_serial.get();
        services.messages = &m_messages;
        services.shell = &m_shell;
        services.standalone = standalone;
        Main(*m_state, services);
    }

    // Both windows are looked up through the state, so they must be deleted before it is reset.
    void stopWindows()
    {
        // There is no state if the test did not call start() or has already reset it.
        if (!m_state)
            return;
        delete setupDialogOf(*m_state);
        delete handBoxOf(*m_state);
        m_state.reset();
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_messages.clear();
        // Brings `succeed` back to true and empties the URL list, so a refusal set up by one test
        // does not reach the next.
        m_shell = FakeShell{};
        freshStore();
    }
    // Qt Test calls this after a failed check as well, so windows do not stay open when a test
    // returns early.
    void cleanup() { stopWindows(); }

    void firstRun()
    {
        // The store has not been seeded here, so the version, the delay and the texts below must
        // all come from start-up itself.
        start();
        QCOMPARE(storedText(st::RegVer), QString("6.0.5"));
        QCOMPARE(storedText(st::SGPMove2Delay), QString("210"));
        QCOMPARE(m_state->g_lSGPMove2Delay, 210);
        frmHandBoxT &hb = *handBoxOf(*m_state);
        for (int slot = 0; slot < 5; ++slot)
            QCOMPARE(hb.DescriptionPosition[slot]->text(), QString("No description"));
        QCOMPARE(hb.StepsSecond->text(), QString("0029."));
        QCOMPARE(hb.Pointer_input->text(), QString("H"));
        QCOMPARE(hb.PositionTF->text(), QString("20000"));
        QCOMPARE(hb.TempTF->text(), QString("--.-"));
        // The average that goes with the "--.-" shown above: no temperature has been read yet.
        QCOMPARE(m_state->g_dTempAvg, -99.9);
        QCOMPARE(m_state->g_oPollTimer->interval(), 10);
        // Start-up sets the interval but leaves the timer stopped.
        QVERIFY(!m_state->g_oPollTimer->isActive());
        for (QPushButton *b : {hb.cmdIn, hb.cmdOut, hb.ContIN, hb.ContOut})
            QVERIFY(!b->isEnabled());
        QVERIFY(hb.isVisible());
        QVERIFY(!setupDialogOf(*m_state)->isVisible());
        QVERIFY(m_messages.texts.isEmpty());
    }

    void storedFlagsAreOverridden()
    {
        seededStore();
        put(st::Reverse, "True");
        put(st::CanTemp, "True");
        start();
        QVERIFY(!m_state->g_bReverse);
        QVERIFY(!m_state->g_bCanTemp);
        QVERIFY(!m_state->g_bAllowTempComp);
        QVERIFY(!handBoxOf(*m_state)->AllowTempCompCB->isChecked());
        // Shown greyed: disabled and unticked while no sensor is known.
        QCOMPARE(handBoxOf(*m_state)->TempCompCB->checkState(), Qt::Unchecked);
        QVERIFY(!handBoxOf(*m_state)->TempCompCB->isEnabled());
        // The override applies to the running state. The user's stored choice is left as it was.
        QCOMPARE(storedText(st::Reverse), QString("True"));
    }

    // Each coordinate is corrected by itself: with left -20 and top 0, left becomes 100 and top
    // stays 0, so zero counts as on screen. Unlike a place beyond every screen, a negative one is
    // also corrected in the store.
    void placement_data()
    {
        // clang-format off
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("top");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<QString>("leftAfter");
        QTest::addColumn<QString>("topAfter");
        QTest::newRow("left off screen") << "-20" << "0" << 100 << 0 << "100" << "0";
        QTest::newRow("top off screen") << "40" << "-1" << 40 << 100 << "40" << "100";
        QTest::newRow("on screen") << "300" << "200" << 300 << 200 << "300" << "200";
        // clang-format on
    }

    void placement()
    {
        QFETCH(QString, left);
        QFETCH(QString, top);
        seededStore();
        put(st::Left, left);
        put(st::Top, top);
        start();
        // QTEST takes the expected value from the named column of the current row, which is why
        // the four result columns are not fetched above.
        QTEST(handBoxOf(*m_state)->x(), "x");
        QTEST(handBoxOf(*m_state)->y(), "y");
        QTEST(storedText(st::Left), "leftAfter");
        QTEST(storedText(st::Top), "topAfter");
    }

    // A place stored on a screen that is not there (a monitor since
    // unplugged) puts the hand box inside the screen's free area, for this
    // run: the stored place stays until the exit save.
    void placementOffEveryScreen()
    {
        seededStore();
        // Both values are positive, so the correction of negative coordinates tested in
        // placement() does not apply.
        put(st::Left, "5000");
        put(st::Top, "4000");
        start();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect place(handBoxOf(*m_state)->pos(), handBoxOf(*m_state)->size());
        // The whole rectangle must lie inside the area. A visible top left corner would not be
        // enough. On failure the message gives the place that was used.
        QVERIFY2(area.contains(place), qPrintable(QStringLiteral("%1,%2").arg(place.x()).arg(place.y())));
        QCOMPARE(storedText(st::Left), QString("5000"));
        QCOMPARE(storedText(st::Top), QString("4000"));
    }

    // A version whose values the ladder replaces with the defaults is
    // copied first, the copy named after it; a version that is only
    // relabelled keeps its values and needs no copy.
    void versionReplacedAfterACopy_data()
    {
        // clang-format off
        QTest::addColumn<QString>("version");
        // An empty name means that neither a copy nor a warning is expected.
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("positionAfter");
        QTest::newRow("newer version") << "6.0.6" << "profile.json.6.0.6.bak" << "20000";
        // The trailing blank is enough to make the version differ from "6.0.5", so Position falls
        // back to 20000, yet the name of the copy is written without that blank.
        QTest::newRow("blank typed after it") << "6.0.5 " << "profile.json.6.0.5.bak" << "20000";
        QTest::newRow("relabelled") << "6.0.1" << "" << "1234";
        // clang-format on
    }

    void versionReplacedAfterACopy()
    {
        QFETCH(QString, version);
        QFETCH(QString, copy);
        seededStore();
        put(st::RegVer, version);
        put(st::Position, "1234");
        // Taken after both put() calls and before start(), so it is exactly what the copy has to
        // hold, 1234 included.
        const QByteArray before = fileBytes(m_store->filePath());
        // Must be registered before start(), which logs the warning. The test also fails if no
        // such warning arrives. The name is escaped because its dots would otherwise match any
        // character.
        if (!copy.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(copy)));
        start();
        QCOMPARE(storedText(st::RegVer), QString("6.0.5"));
        QTEST(storedText(st::Position), "positionAfter");
        const QStringList copies = QDir(m_dir.path()).entryList({"*.bak"});
        QCOMPARE(copies, copy.isEmpty() ? QStringList() : QStringList{copy});
        if (!copy.isEmpty())
            QCOMPARE(fileBytes(m_dir.filePath(copy)), before);
        // init() removes the profile but not the copies, and the next row lists every .bak file in
        // the same directory.
        for (const QString &c : copies)
            QFile::remove(m_dir.filePath(c));
    }

    void startModes()
    {
        start(true);
        QVERIFY(m_state->g_bStandalone);
        QVERIFY(!handBoxOf(*m_state)->isMinimized());
        // The windows of the first run must go while their state still exists, because the next
        // start() replaces m_state.
        stopWindows();
        start(false);
        QVERIFY(!m_state->g_bStandalone);
        // The window state is a set of flags, so the minimized bit is tested instead of comparing
        // the whole value.
        QVERIFY(handBoxOf(*m_state)->windowState() & Qt::WindowMinimized);
    }

    void absolutePositionClampedAndSavedOnExit()
    {
        seededStore();
        put(st::Absolute, "True");
        put(st::MaxStep, "1000");
        put(st::Position, "5000");
        start();
        QCOMPARE(handBoxOf(*m_state)->PositionTF->text(), QString("1000"));
        // Clamping 5000 to the maximum step of 1000 changes the shown and running position. The
        // stored text follows at the exit save, checked below.
        QCOMPARE(storedText(st::Position), QString("5000"));
        SaveOnUnload(*m_state);
        QCOMPARE(storedText(st::Position), QString("1000"));
    }

    void nonConvertingValueStopsStartUpAndWritesNothing()
    {
        seededStore();
        put(st::Reverse, "perhaps");
        put(st::StepTime, "5"); // would be raised and written by the load
        // The whole file is compared afterwards, so a write to any setting would show, not just
        // one to the two changed here.
        const QByteArray before = fileBytes(m_store->filePath());
        try {
            start();
            QFAIL("start-up went on");
        } catch (const DriverError &e) {
            QVERIFY(e.description().contains("Reverse"));
            QVERIFY(e.description().contains("\"perhaps\""));
        }
        QCOMPARE(fileBytes(m_store->filePath()), before);
        // Main threw, but the state was already in m_state and still leads to the hand box. Once
        // the state is reset, cleanup() finds nothing left to do.
        handBoxOf(*m_state)->deleteLater();
        m_state.reset();
    }

    void saveOnUnloadOrder()
    {
        start();
        test::RecordingProfile recording(*m_store);
        // Put in after start-up, so the list holds the writes of the exit save and none from
        // start().
        m_state->g_oProfile = &recording;
        m_state->g_lPosition = 1234;
        m_state->g_dTemp = 2.5;
        handBoxOf(*m_state)->move(150, 160);
        SaveOnUnload(*m_state);
        // Compares the complete list, so an extra write or a changed order fails. Left and Top
        // come from the window moved to 150,160 above.
        QCOMPARE(recording.writes, (QStringList{"Position=1234", "Temp=2.5", "Left=150", "Top=160"}));
        QVERIFY(!m_state->g_oPollTimer->isActive());
        QVERIFY(!m_state->g_bLinked);
    }

    void saveOnUnloadStopsAtItsFirstFailure()
    {
        start();
        FailingProfile failing(*m_store, "Temp");
        m_state->g_oProfile = &failing;
        QVERIFY_THROWS_EXCEPTION(DriverError, SaveOnUnload(*m_state));
        // Temp is second in the save order: Position, still at its default of 20000, gets through,
        // Temp throws, and Left and Top are not attempted.
        QCOMPARE(failing.writes, QStringList{"Position=20000"});
    }

    void openUrlTellsWhenNoBrowser()
    {
        start();
        OpenUrl(*m_state, "https://example.org/");
        QVERIFY(m_messages.texts.isEmpty());
        // The first call succeeded without a message, so the single text expected below belongs to
        // this second one.
        m_shell.succeed = false;
        OpenUrl(*m_state, "https://example.org/");
        QCOMPARE(m_messages.texts,
                 QStringList{"It doesn't appear that you have a web browser installed on your system."});
        QCOMPARE(m_messages.titles.last(), QString("ZEPRA_KELTO"));
        QCOMPARE(m_messages.icons.last(), Messages::Icon::Warning);
    }

    void descriptionsRepairedWhenOneCannotBeRead()
    {
        seededStore();
        // This description can be read, yet it is replaced as well: one unreadable description
        // resets all five.
        put(st::DescriptionPosition(1), "Sun filter");
        // Fails one read of that key. Later reads and all the writes pass through to m_store,
        // where storedText() finds the repaired texts.
        FailingProfile failing(*m_store, QString(), "DescriptionPosition3");
        start(true, &failing);
        for (int slot = 0; slot < 5; ++slot) {
            QCOMPARE(handBoxOf(*m_state)->DescriptionPosition[slot]->text(), QString("Enter position description"));
            QCOMPARE(storedText(st::DescriptionPosition(slot)), QString("Enter position description"));
        }
    }
};

// The tests create real windows and ask for the screen, so they need the full application object
// that this macro sets up.
QTEST_MAIN(tst_Startup)
#include "tst_Startup.moc"
