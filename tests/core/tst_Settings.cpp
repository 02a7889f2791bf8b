// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/SettingValues.h"
#include "core/SettingsLoad.h"
#include "core/SettingsMigration.h"
#include "platform/ProfileStore.h"
#include "support/RecordingProfile.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace kelto;
namespace st = kelto::settings;

namespace {

// Every key a first run writes, in the order it writes them.
// clang-format off
const QStringList MainFirstRunWrites{
    "RegVer=6.0.5", "Absolute=False", "Synchronous=False", "Centigrade=True", "Reverse=False",
    "HalfStep=False", "FullTorque=False", "CoilsOff=True", "MaxStep=36000", "ManMaxStep=5",
    "StepTime=50", "StepTimeOff=10", "FastModeDelay=10", "FastMode=True", "phaseSelect=0",
    "Position=20000", "StepSize=10", "Temp=1", "MaxInc=999", "AlwaysOnTop=True", "Left=100",
    "Top=100", "AdvancedSetup=False", "Capabilities\\CanTempComp=False", "Capabilities\\CanTemp=False",
    "Capabilities\\CanStepSize=True", "Capabilities\\CanHalt=False", "Capabilities\\TempMax=5",
    "Capabilities\\TempAvgCnt=1", "Capabilities\\BacklashComp=5", "Capabilities\\BacklashDir=True",
    "Capabilities\\TempSteps=10", "COM PortF=2", "phaseSelect=0",
    "DescriptionPosition0=No description", "DescriptionPosition1=No description",
    "DescriptionPosition2=No description", "DescriptionPosition3=No description",
    "DescriptionPosition4=No description"};
// clang-format on

// clang-format off
const QStringList ClientDefaultWrites{
    "RegVer=6.0.5", "Absolute=True", "Synchronous=False", "Centigrade=False", "Reverse=False",
    "HalfStep=False", "FullTorque=False", "CoilsOff=True", "MaxStep=36000", "ManMaxStep=5",
    "StepTime=50", "phaseSelect=0", "StepTimeOff=10", "FastModeDelay=10", "FastMode=True",
    "Position=20000", "StepSize=10", "Temp=5", "MaxInc=999", "AlwaysOnTop=True", "Left=100",
    "Top=100", "AdvancedSetup=False", "Capabilities\\CanTemp=True", "Capabilities\\CanStepSize=True",
    "Capabilities\\CanHalt=False", "Capabilities\\TempMax=5", "Capabilities\\TempAvgCnt=60",
    "Capabilities\\BacklashComp=5", "Capabilities\\BacklashDir=True", "Capabilities\\TempSteps=10",
    "COM PortF=2", "phaseSelect=0", "DescriptionPosition0=No description",
    "DescriptionPosition1=No description", "DescriptionPosition2=No description",
    "DescriptionPosition3=No description", "DescriptionPosition4=No description"};
// clang-format on

} // namespace

// Checks how stored settings are brought up to the current RegVer and then loaded into a
// DriverState. Before each test or data row, init() sets up an empty store, a recorder on top of
// it and a fresh state that uses the recorder as its profile. A test typically seeds the store,
// alters single values, runs a ladder or a load, and then compares the recorded writes, the stored
// texts and the state. Seeding and reading back go to the store directly, so the write log holds
// just what the code under test wrote.
class tst_Settings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The recorder is built on the store, and the state is given a plain pointer to the recorder.
    // Members are destroyed in reverse order, so this order lets the users go before what they
    // use.
    std::unique_ptr<ProfileStore> m_store;
    std::unique_ptr<test::RecordingProfile> m_profile;
    std::optional<DriverState> m_state;

    Profile &profile() { return *m_profile; }
    void put(const st::Setting &s, const QString &text) { m_store->Write(DriverId, s.key(), text, s.subkey()); }
    QString storedText(const st::Setting &s) { return m_store->Read(DriverId, s.key(), s.subkey()); }
    // A store holding the complete first-run set, then `RegVer`.
    void seedDefaults(const QString &regVer)
    {
        // With the store empty, the main ladder writes the complete default set. It leaves RegVer
        // at 6.0.5, so the version a test wants has to be put afterwards.
        st::runMainLadder(*m_store);
        put(st::RegVer, regVer);
        m_profile->writes.clear();
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The directory lasts as long as the test object, so the file of the previous test or row
        // is still there. Left in place, it would turn a first run into an upgrade.
        QFile::remove(m_dir.filePath("profile.json"));
        m_store = std::make_unique<ProfileStore>(m_dir.path());
        m_store->load();
        m_profile = std::make_unique<test::RecordingProfile>(*m_store);
        m_state.emplace();
        m_state->g_oProfile = m_profile.get();
    }

    void firstRunWritesEveryDefaultInOrder()
    {
        st::runMainLadder(profile());
        QCOMPARE(m_profile->writes, MainFirstRunWrites);
    }

    void mainLadder_data()
    {
        // clang-format off
        QTest::addColumn<QString>("stored");
        // The RegVer values expected to be written, in order. The next column says whether the
        // whole default set is written as well, which discards the user's values.
        QTest::addColumn<QStringList>("regVerWrites");
        QTest::addColumn<bool>("defaultsWritten");
        QTest::newRow("5.0.11 climbs every rung") << "5.0.11" << QStringList{"5.0.12", "6.0.1", "6.0.5"} << false;
        QTest::newRow("5.0.12") << "5.0.12" << QStringList{"6.0.1", "6.0.5"} << false;
        QTest::newRow("6.0.0") << "6.0.0" << QStringList{"6.0.1", "6.0.5"} << false;
        QTest::newRow("6.0.1 relabelled") << "6.0.1" << QStringList{"6.0.5"} << false;
        QTest::newRow("6.0.5 left alone") << "6.0.5" << QStringList{} << false;
        // Versions are matched as exact texts, not compared by order: 6.0.4 lies between two known
        // versions but has no rung, so it gets the full defaults.
        QTest::newRow("6.0.4 rewritten") << "6.0.4" << QStringList{"6.0.5"} << true;
        QTest::newRow("letter case counts") << "6.0.0C" << QStringList{"6.0.5"} << true;
        QTest::newRow("trailing blank counts") << "6.0.5 " << QStringList{"6.0.5"} << true;
        // clang-format on
    }

    void mainLadder()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, regVerWrites);
        QFETCH(bool, defaultsWritten);
        seedDefaults(stored);
        // Differs from the default of 20000, so the last check can tell kept settings from
        // overwritten ones.
        put(st::Position, "1234");
        st::runMainLadder(profile());

        QStringList regVers;
        // "RegVer=" is 7 characters long, so "RegVer=6.0.1" yields "6.0.1".
        for (const QString &w : m_profile->writes)
            if (w.startsWith("RegVer="))
                regVers << w.mid(7);
        QCOMPARE(regVers, regVerWrites);
        QCOMPARE(storedText(st::RegVer), QString("6.0.5"));
        // When the defaults are not rewritten, equal counts mean that nothing except RegVer was
        // written. From 5.0.11 that makes exactly three writes.
        if (defaultsWritten)
            QCOMPARE(m_profile->writes, MainFirstRunWrites);
        else
            QCOMPARE(m_profile->writes.size(), regVerWrites.size());
        QCOMPARE(storedText(st::Position), defaultsWritten ? QString("20000") : QString("1234"));
    }

    void clientLadder_data()
    {
        // clang-format off
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("defaultsWritten");
        QTest::newRow("6.0.5 untouched") << "6.0.5" << false;
        // The main ladder only relabels 6.0.1, while the client ladder replaces the settings with
        // its own defaults.
        QTest::newRow("6.0.1 has no rung") << "6.0.1" << true;
        QTest::newRow("6.0.0 falls through") << "6.0.0" << true;
        QTest::newRow("5.0.12 via 6.0.0c") << "5.0.12" << true;
        QTest::newRow("empty") << "" << true;
        // clang-format on
    }

    void clientLadder()
    {
        QFETCH(QString, stored);
        QFETCH(bool, defaultsWritten);
        seedDefaults(stored);
        st::runClientLadder(profile());
        QCOMPARE(storedText(st::RegVer), QString("6.0.5"));
        if (!defaultsWritten) {
            QVERIFY(m_profile->writes.isEmpty());
            return;
        }
        // A climb may write intermediate versions first, so the comparison starts at the first
        // write of 6.0.5. If that write never comes, the list runs empty and the comparison fails.
        QStringList tail = m_profile->writes;
        while (!tail.isEmpty() && tail.first() != "RegVer=6.0.5")
            tail.removeFirst();
        QCOMPARE(tail, ClientDefaultWrites);
        QCOMPARE(storedText(st::CanTempComp), QString("False")); // never written by the client ladder
    }

    void mainLoadRaisesStepTimeToFastModeDelay()
    {
        seedDefaults("6.0.1");
        put(st::StepTime, "20");
        put(st::FastModeDelay, "30");
        st::runMainLadder(profile());
        st::mainLoad(*m_state);
        QCOMPARE(m_state->g_lStepTime, 30);
        QCOMPARE(m_state->g_lStepTimeSent, 30);
        QCOMPARE(m_state->g_lFastModeDelaySent, 30);
        QCOMPARE(storedText(st::StepTime), QString("30"));
        // The ladder relabels 6.0.1 without touching the step time. The load then finds 20 below
        // the delay of 30, raises it to 30 and stores the result, so the correction also holds for
        // the next start.
        QCOMPARE(m_profile->writes, (QStringList{"RegVer=6.0.5", "StepTime=30"}));
    }

    void mainLoadOverridesReverseAndCanTemp()
    {
        seedDefaults("6.0.5");
        put(st::Reverse, "True");
        put(st::CanTemp, "True");
        // Set beforehand so that the check below proves the load clears it.
        m_state->g_bAllowTempComp = true;
        st::mainLoad(*m_state);
        QVERIFY(!m_state->g_bReverse);
        QVERIFY(!m_state->g_bCanTemp);
        QVERIFY(!m_state->g_bAllowTempComp);
        // The override applies to the state alone; the stored texts stay as the user left them.
        QCOMPARE(storedText(st::Reverse), QString("True"));
        QCOMPARE(storedText(st::CanTemp), QString("True"));
    }

    void mainLoadValues()
    {
        seedDefaults("6.0.5");
        put(st::Position, " 7.5 ");
        put(st::StepSize, "2.5");
        put(st::TempMax, "0.75");
        put(st::Synchronous, "-1");
        st::mainLoad(*m_state);
        // Surrounding blanks are ignored and the fraction is rounded, not cut off: " 7.5 " gives
        // 8. Rounding half up and rounding half to even agree here, so this value does not tell
        // them apart.
        QCOMPARE(m_state->g_lPosition, 8);
        QCOMPARE(m_state->g_dStepSize, 2.5);
        QCOMPARE(m_state->g_dTempMax, 0.75);
        // Besides the words True and False, a number is accepted as a flag: "-1" reads as true.
        QVERIFY(m_state->g_bSynchronous);
        // This value and the next were not altered, so they show the seeded defaults arriving.
        QCOMPARE(m_state->g_lMaxStep, 36000);
        QCOMPARE(m_state->g_lTempAvgSize, 1);
    }

    void nonConvertingValueStopsTheLoad_data()
    {
        // clang-format off
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("capabilities");
        QTest::addColumn<QString>("text");
        QTest::newRow("Reverse, although overridden") << "Reverse" << false << "maybe";
        QTest::newRow("CanTemp, although overridden") << "CanTemp" << true << "sometimes";
        // An empty text stands for the missing value, and the error has to quote it as "".
        QTest::newRow("missing MaxStep") << "MaxStep" << false << "";
        QTest::newRow("StepSize") << "StepSize" << false << "ten";
        // One more than 2147483647, the largest signed 32-bit value.
        QTest::newRow("Position beyond 32 bits") << "Position" << false << "2147483648";
        QTest::newRow("TempSteps") << "TempSteps" << true << "1x";
        // The average runs over a ring of 300 readings.
        QTest::newRow("TempAvgCnt 0") << "TempAvgCnt" << true << "0";
        // With the row before it, this marks both edges: 0 and 301 are refused, just outside 1 to
        // 300.
        QTest::newRow("TempAvgCnt 301") << "TempAvgCnt" << true << "301";
        QTest::newRow("TempAvgCnt 100000") << "TempAvgCnt" << true << "100000";
        // A repaired key that does not convert is not repaired.
        QTest::newRow("ManMaxStep not a number") << "ManMaxStep" << false << "five";
        // clang-format on
    }

    void nonConvertingValueStopsTheLoad()
    {
        QFETCH(QString, key);
        QFETCH(bool, capabilities);
        QFETCH(QString, text);
        seedDefaults("6.0.5");
        m_store->Write(DriverId, key, text, capabilities ? CapabilitiesSubkey : QString());
        try {
            st::mainLoad(*m_state);
            QFAIL("the load went on past a value that does not convert");
        } catch (const DriverError &e) {
            // The message has to name the key and quote the offending text, so that the user can
            // find the value to correct.
            QVERIFY2(e.description().contains(key), qPrintable(e.description()));
            QVERIFY2(e.description().contains('"' + text + '"'), qPrintable(e.description()));
        }
    }

    void clientLoadKeepsWhatStartUpDecided()
    {
        seedDefaults("6.0.5");
        put(st::Reverse, "True");
        // The main load stops at such a text, so getting through here shows that the key is not
        // read.
        put(st::CanTemp, "not a flag"); // not read by the client load
        m_state->g_bCanTemp = true;
        m_state->g_bAllowTempComp = true;
        st::clientLoad(*m_state);
        QVERIFY(m_state->g_bReverse);
        QVERIFY(m_state->g_bCanTemp);
        QVERIFY(m_state->g_bAllowTempComp);
    }

    void sgpMove2Delay_data()
    {
        // clang-format off
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("afterwards");
        // An empty text means that no key is written at all. Missing and unreadable values both
        // give 210, which is also stored; this key is repaired instead of stopping the load.
        QTest::newRow("missing") << "" << 210 << "210";
        QTest::newRow("not a number") << "soon" << 210 << "210";
        QTest::newRow("stored") << "15" << 15 << "15";
        // clang-format on
    }

    void sgpMove2Delay()
    {
        QFETCH(QString, stored);
        QFETCH(int, value);
        QFETCH(QString, afterwards);
        if (!stored.isEmpty())
            put(st::SGPMove2Delay, stored);
        st::loadSGPMove2Delay(*m_state);
        QCOMPARE(m_state->g_lSGPMove2Delay, value);
        QCOMPARE(this->storedText(st::SGPMove2Delay), afterwards);
    }

    void comPortWithLeadingBlank()
    {
        // No defaults are seeded, because readInt needs just this one key.
        put(st::ComPort, " 7");
        QCOMPARE(st::readInt(profile(), st::ComPort), 7);
    }
};

QTEST_GUILESS_MAIN(tst_Settings)
#include "tst_Settings.moc"
