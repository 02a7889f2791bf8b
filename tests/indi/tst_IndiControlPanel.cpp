// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MessageRelay.h"
#include "core/DriverState.h"
#include "core/PollTimer.h"
#include "core/Trace.h"
#include "indi/IndiService.h"
#include "indi/IndiSettings.h"
#include "platform/PortMap.h"
#include "platform/ProfileStore.h"
#include "platform/SerialDeviceList.h"
#include "support/AlpacaFixture.h"
#include "support/DriverFixture.h"
#include "support/LibIndiClient.h"
#include "support/LogLines.h"
#include "support/RawHttp.h"
#include "ui/WindowsDisplay.h"
#include "ui/frmHandBoxT.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace kelto;
using namespace kelto::test;

namespace {

const QString Platform = QStringLiteral("kelto-focuser.platform");

// A stored key: its driver ID, subkey and name.
struct Key {
    QString driverId;
    QString subkey;
    QString name;
    bool operator<(const Key &o) const
    {
        return std::tie(driverId, subkey, name) < std::tie(o.driverId, o.subkey, o.name);
    }
};
const Key PositionKey{DriverId, {}, "Position"};
const Key PhaseKey{DriverId, {}, "phaseSelect"};
const Key MaxStepKey{DriverId, {}, "MaxStep"};
const Key Com2Key{Platform, "PortMap", "COM2"};
// The simulator's device path, in a row's expectations.
const QString Sim = QStringLiteral("SIM");

// One request of the Control Panel and what it leaves behind.
struct PanelCase {
    bool connected = true;
    bool absolute = true;
    qint32 phase = 0;      // the phase order before
    qint32 moveFirst = -1; // a move made before, -1 for none
    const char *property;
    const char *element;
    QString value; // a number, a text, or "On" for a switch
    IPState answer;
    QString told;              // in a message; "" for none
    QMap<Key, QString> stored; // what the settings file holds afterwards, beside the keys as they were
    QByteArrayList sent;       // the setting commands (":C...") the device gets afterwards
};

QByteArrayList settingCommands(const QByteArrayList &commands)
{
    QByteArrayList set;
    for (const QByteArray &c : commands)
        if (c.startsWith(":C"))
            set << c;
    return set;
}

// A hand edit of the driver's own keys: the file rewritten as a whole.
void editByHand(const QString &file, const QMap<QString, QString> &values)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    QJsonObject driver = root.value(DriverId).toObject();
    QJsonObject section = driver.value(QString()).toObject();
    for (auto v = values.begin(); v != values.end(); ++v)
        section.insert(v.key(), v.value());
    driver.insert(QString(), section);
    root.insert(DriverId, driver);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(root).toJson());
}

} // namespace

Q_DECLARE_METATYPE(PanelCase)

// The standard controls of an INDI client's Control Panel, through Debian's
// INDI client library against the driver on the simulated controller.
class tst_IndiControlPanel : public QObject, AlpacaFixtureHolder {
    Q_OBJECT

    std::unique_ptr<MessageRelay> relay;
    std::unique_ptr<indi::IndiService> indiService;

    void start(const QStringList &simArgs = {}, const QString &devices = {},
               const QHostAddress &bind = QHostAddress(QHostAddress::LocalHost), bool remoteSetup = false)
    {
        startDriver(simArgs);
        relay = std::make_unique<MessageRelay>(fx->messages);
        fx->s.messages = relay.get();
        indiService = std::make_unique<indi::IndiService>(*gateway);
        if (!devices.isEmpty())
            indiService->setSerialDevices(SerialDeviceList(devices));
        indiService->setRemoteSetupAllowed(remoteSetup);
        indi::IndiSettings settings;
        settings.port = 0;
        settings.bindAddress = bind;
        QVERIFY(indiService->start(settings));
        relay->relayTo([indi = indiService.get()](const QString &text) { indi->operatorMessage(text); });
    }

    std::unique_ptr<IndiClient> client(const QHostAddress &to = QHostAddress(QHostAddress::LocalHost))
    {
        auto c = std::make_unique<IndiClient>(indiService->port(), to.toString().toStdString());
        if (!c->waitFor("CONFIG_PROCESS", [](const Seen &s) { return s.defined; }))
            qWarning("the device was never defined");
        return c;
    }

    // Connects as a client does.  Without `handshake` the port is opened
    // as a connect leaves it, without the connect's seconds of settling,
    // and the client's connect joins that link; the driver's position is
    // then the stored one (20000 at first) until the poll cycle reads the
    // device's.
    void connectDevice(IndiClient &c, bool handshake = true)
    {
        if (!handshake) {
            fx->openPort();
            startPollTimer(fx->s);
        }
        c.connectDevice(Device);
        QVERIFY(c.waitFor("CONNECTION", [](const Seen &s) { return isOn(s, "CONNECT") && s.state == IPS_OK; }));
        QVERIFY(c.waitFor("FOCUS_SYNC", [](const Seen &s) { return s.defined; }));
        QVERIFY(c.sync());
    }

    // The text a key holds in the settings file.
    QString stored(const Key &key)
    {
        ProfileStore file(fx->dir.path());
        file.load();
        return file.Read(key.driverId, key.name, key.subkey);
    }

    // Sends the request and waits for its answer; the property as the
    // client then knows it.
    Seen request(IndiClient &c, const char *property, const char *element, const QString &value)
    {
        const Seen before = c.seen(property);
        const qsizetype from = before.states.size();
        if (value == u"On")
            c.setSwitch(property, element);
        else if (before.texts.count(element))
            c.setText(property, element, qPrintable(value));
        else
            c.setNumber(property, element, value.toDouble());
        c.waitFor(property, [from](const Seen &s) { return s.states.size() > from && s.state != IPS_BUSY; });
        return c.seen(property);
    }

    // Runs the poll cycle for a while, so that what it sends is sent.
    void letTicksRun() { QTest::qWait(300); }

private slots:
    void cleanup()
    {
        trace::setOn(trace::Trace::Device, false);
        if (relay)
            relay->relayTo({});
        indiService.reset();
        stopDriver();
        relay.reset();
    }

    // Each control answers as the driver's rules say, stores what it
    // changed at once and sends the device what it must learn, and nothing
    // else: a refused value changes nothing stored and sends nothing.
    void eachControl_data()
    {
        // clang-format off
        QTest::addColumn<PanelCase>("c");
        const auto row = [](const char *name, PanelCase c) { QTest::newRow(name) << c; };
        row("sync", {true, true, 0, -1, "FOCUS_SYNC", "FOCUS_SYNC_VALUE", "1234", IPS_OK, "",
                     {{PositionKey, "1234"}}, {":CP+001234#"}});
        row("sync beyond the maximum", {true, true, 0, -1, "FOCUS_SYNC", "FOCUS_SYNC_VALUE", "20001", IPS_ALERT,
                                        "Sync requested beyond limit: a position is 0 to 20000, not 20001", {}, {}});
        row("sync below 0",
            {true, true, 0, -1, "FOCUS_SYNC", "FOCUS_SYNC_VALUE", "-5", IPS_ALERT, "Sync requested beyond limit", {}, {}});
        row("sync of a relative focuser", {true, false, 0, -1, "FOCUS_SYNC", "FOCUS_SYNC_VALUE", "100", IPS_ALERT,
                                           "A relative focuser has no position to set", {}, {}});
        row("reverse", {true, true, 0, -1, "FOCUS_REVERSE_MOTION", "INDI_ENABLED", "On", IPS_OK, "",
                        {{PhaseKey, "3"}}, {":CW3#"}});
        row("reverse from phase 1", {true, true, 1, -1, "FOCUS_REVERSE_MOTION", "INDI_ENABLED", "On", IPS_OK, "",
                                     {{PhaseKey, "4"}}, {":CW4#"}});
        row("forward from phase 5", {true, true, 5, -1, "FOCUS_REVERSE_MOTION", "INDI_DISABLED", "On", IPS_OK, "",
                                     {{PhaseKey, "2"}}, {":CW2#"}});
        row("reverse, reversed already", {true, true, 4, -1, "FOCUS_REVERSE_MOTION", "INDI_ENABLED", "On", IPS_OK,
                                          "", {{PhaseKey, "4"}}, {}});
        // Taken as the setup dialog's OK is: the motor settings pushed next.
        row("maximum", {true, true, 0, -1, "FOCUS_MAX", "FOCUS_MAX_VALUE", "25000", IPS_OK, "",
                        {{MaxStepKey, "25000"}}, {":CO050#", ":CW0#", ":CF010#", ":CS010#", ":CC1#"}});
        row("maximum of 0", {true, true, 0, -1, "FOCUS_MAX", "FOCUS_MAX_VALUE", "0", IPS_ALERT,
                             "invalid input in Maximum Position, must be > 0", {}, {}});
        row("maximum below the position",
            {true, true, 0, 3000, "FOCUS_MAX", "FOCUS_MAX_VALUE", "2000", IPS_ALERT,
             "invalid input in Maximum Position, must not be below the current position 3000",
             {{PositionKey, "3000"}}, {}});
        row("port while disconnected", {false, true, 0, -1, "DEVICE_PORT", "PORT", "/dev/ttyACM7", IPS_OK, "",
                                        {{Com2Key, "/dev/ttyACM7"}}, {}});
        row("port while connected", {true, true, 0, -1, "DEVICE_PORT", "PORT", "/dev/ttyACM7", IPS_ALERT,
                                     "The serial port can be changed only while the focuser is disconnected", {}, {}});
        row("connection mode", {false, true, 0, -1, "CONNECTION_MODE", "CONNECTION_SERIAL", "On", IPS_OK, "", {}, {}});
        row("save", {true, true, 0, -1, "CONFIG_PROCESS", "CONFIG_SAVE", "On", IPS_OK, "", {}, {}});
        row("load while connected", {true, true, 0, -1, "CONFIG_PROCESS", "CONFIG_LOAD", "On", IPS_ALERT,
                                     "The settings can be changed only while the focuser is disconnected", {}, {}});
        row("default", {true, true, 0, -1, "CONFIG_PROCESS", "CONFIG_DEFAULT", "On", IPS_ALERT,
                        "CONFIG_DEFAULT is not offered", {}, {}});
        row("purge", {false, true, 0, -1, "CONFIG_PROCESS", "CONFIG_PURGE", "On", IPS_ALERT,
                      "CONFIG_PURGE is not offered", {}, {}});
        row("debug", {true, true, 0, -1, "DEBUG", "ENABLE", "On", IPS_OK, "", {}, {}});
        // clang-format on
    }
    void eachControl()
    {
        QFETCH(PanelCase, c);
        start();
        // Where the driver's stored position says the focuser stands.
        fx->sim.setPosition(20000);
        fx->s.g_bAbsolute = c.absolute;
        fx->s.g_lPhaseSelect = c.phase;
        fx->profile.Write(DriverId, "phaseSelect", QString::number(c.phase));
        QMap<Key, QString> expected{{PositionKey, "20000"},
                                    {PhaseKey, QString::number(c.phase)},
                                    {MaxStepKey, "36000"},
                                    {Com2Key, fx->sim.devicePath()}};
        auto cl = client();
        if (c.connected) {
            connectDevice(*cl, false);
            if (c.moveFirst >= 0) {
                cl->setNumber("ABS_FOCUS_POSITION", "FOCUS_ABSOLUTE_POSITION", c.moveFirst);
                QVERIFY(cl->waitFor("ABS_FOCUS_POSITION", [](const Seen &s) { return s.state == IPS_OK; }));
            }
            letTicksRun();
        }
        fx->sim.clearReceived();

        const Seen answered = request(*cl, c.property, c.element, c.value);
        QCOMPARE(answered.state, c.answer);
        if (!c.told.isEmpty())
            QVERIFY2(cl->waitForMessage(c.told), qPrintable(cl->messages().join('\n')));
        for (auto it = c.stored.begin(); it != c.stored.end(); ++it)
            expected[it.key()] = it.value();
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(QTest::qWaitFor([&] { return stored(it.key()) == it.value(); }, Never),
                     qPrintable(it.key().name + ": " + stored(it.key())));
        QVERIFY(
            QTest::qWaitFor([&] { return settingCommands(fx->receivedCommands()).size() >= c.sent.size(); }, Never));
        letTicksRun();
        QCOMPARE(settingCommands(fx->receivedCommands()), c.sent);
    }

    // The sync moves nothing: the position the device reports is the one
    // set, and later moves count from it.
    void syncSetsTheCounter()
    {
        start();
        auto c = client();
        connectDevice(*c, false);
        QCOMPARE(request(*c, "FOCUS_SYNC", "FOCUS_SYNC_VALUE", "5000").state, IPS_OK);
        QCOMPARE(fx->sim.position(), 5000);
        QVERIFY(!fx->sim.moving());
        QVERIFY(c->waitFor("ABS_FOCUS_POSITION",
                           [](const Seen &s) { return number(s, "FOCUS_ABSOLUTE_POSITION") == 5000; }));
        c->setNumber("ABS_FOCUS_POSITION", "FOCUS_ABSOLUTE_POSITION", 5300);
        QVERIFY(c->waitFor("ABS_FOCUS_POSITION", [](const Seen &s) {
            return s.state == IPS_OK && number(s, "FOCUS_ABSOLUTE_POSITION") == 5300;
        }));
        QCOMPARE(fx->sim.position(), 5300);
        QCOMPARE(fx->receivedMoves(), QByteArrayList{":F10300#"});
    }

    // A sync during a move would set the counter under a running motor: it
    // is refused with the reason, and the move ends where it was sent.  The
    // move holds the driver's thread in its own loop, so the sync is sent
    // from a timer that fires in there once the motor runs.
    void syncRefusedWhileMoving()
    {
        start();
        fx->sim.setPosition(20000);
        auto c = client();
        connectDevice(*c, false);
        letTicksRun();
        fx->sim.clearReceived();
        // Slow enough that the move still runs when the sync comes; fast
        // again once the sync has been answered.
        fx->sim.command("speed 1");
        bool syncSent = false;
        bool answered = false;
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!syncSent && fx->sim.moving()) {
                c->setNumber("FOCUS_SYNC", "FOCUS_SYNC_VALUE", 1234);
                syncSent = true;
            } else if (syncSent && !answered && c->seen("FOCUS_SYNC").state != IPS_IDLE) {
                answered = true;
                fx->sim.command("speed 1000");
            }
        });
        watch.start();
        c->setNumber("ABS_FOCUS_POSITION", "FOCUS_ABSOLUTE_POSITION", 14000);
        QVERIFY(c->waitFor("ABS_FOCUS_POSITION", [](const Seen &s) {
            return s.state == IPS_OK && number(s, "FOCUS_ABSOLUTE_POSITION") == 14000;
        }));
        watch.stop();
        QVERIFY(answered);
        QCOMPARE(c->seen("FOCUS_SYNC").state, IPS_ALERT);
        QVERIFY2(c->waitForMessage("The focuser is moving"), qPrintable(c->messages().join('\n')));
        QCOMPARE(fx->sim.position(), 14000);
        QVERIFY(!fx->sim.received().contains(":CP"));
        QVERIFY(QTest::qWaitFor([&] { return stored(PositionKey) == "14000"; }, Never));
    }

    // The ports offered are the devices present; choosing one is choosing
    // the device path of the port in use, which the next connect opens.
    void portChosenAmongTheDevicesPresent()
    {
        QTemporaryDir dev;
        QVERIFY(QDir(dev.path()).mkpath("serial/by-id"));
        SimController other;
        QVERIFY(QFile::link(other.devicePath(), dev.path() + "/ttyUSB0"));
        start({}, dev.path());

        auto c = client();
        QVERIFY(c->waitFor("SYSTEM_PORTS", [](const Seen &s) { return s.switches.size() == 1; }));
        // An adapter plugged in: looked up as a client asks for the properties.
        const QString byId = dev.path() + "/serial/by-id/usb-KELTO-if00-port0";
        QVERIFY(QFile::link(fx->sim.devicePath(), byId));
        c.reset();
        c = client();
        QVERIFY(c->waitFor("SYSTEM_PORTS", [](const Seen &s) { return s.switches.size() == 2; }));
        // The stable names first.
        QCOMPARE(c->seen("SYSTEM_PORTS").labels["PORT_1"], std::string("usb-KELTO-if00-port0"));
        QCOMPARE(c->seen("SYSTEM_PORTS").labels["PORT_2"], std::string("ttyUSB0"));
        QCOMPARE(c->seen("DEVICE_PORT").texts["PORT"], fx->sim.devicePath().toStdString());

        QCOMPARE(request(*c, "SYSTEM_PORTS", "PORT_1", "On").state, IPS_OK);
        QVERIFY(c->waitFor("DEVICE_PORT", [&](const Seen &s) { return s.texts.at("PORT") == byId.toStdString(); }));
        QVERIFY(isOn(c->seen("SYSTEM_PORTS"), "PORT_1"));
        QCOMPARE(stored(Com2Key), byId);
        connectDevice(*c);
        QVERIFY(fx->receivedCommands().contains("#\x06"));
        QVERIFY(!other.received().contains('#'));

        // Once connected the port stays as it is.
        QCOMPARE(request(*c, "SYSTEM_PORTS", "PORT_2", "On").state, IPS_ALERT);
        QCOMPARE(stored(Com2Key), byId);
    }

    // DEBUG puts the device traffic into the driver's log, and takes it
    // out again.
    void debugTracesTheDeviceTraffic()
    {
        start();
        LogLines trace("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} (->|<-) ");
        auto c = client();
        connectDevice(*c, false);
        QVERIFY(trace.lines().isEmpty());
        QVERIFY(isOn(c->seen("DEBUG"), "DISABLE"));
        QCOMPARE(request(*c, "DEBUG", "ENABLE", "On").state, IPS_OK);
        QVERIFY(isOn(c->seen("DEBUG"), "ENABLE"));
        QVERIFY(
            QTest::qWaitFor([&] { return !trace.lines().filter(QRegularExpression(" -> :RP$")).isEmpty(); }, Never));
        QVERIFY(QTest::qWaitFor([&] { return !trace.lines().filter(QRegularExpression(" <- [-+ ]\\d")).isEmpty(); },
                                Never));
        QCOMPARE(request(*c, "DEBUG", "DISABLE", "On").state, IPS_OK);
        const qsizetype seen = trace.lines().size();
        QTest::qWait(1500);
        QCOMPARE(trace.lines().size(), seen);
    }

    // Load reads the settings file again, as start-up does; a file with a
    // value that does not convert leaves the driver's settings as they were.
    void loadReadsTheSettingsFileAgain()
    {
        start();
        auto c = client();
        editByHand(fx->profile.filePath(), {{"MaxStep", "lots"}});
        QCOMPARE(request(*c, "CONFIG_PROCESS", "CONFIG_LOAD", "On").state, IPS_ALERT);
        QVERIFY2(c->waitForMessage("\"lots\""), qPrintable(c->messages().join('\n')));
        QCOMPARE(fx->s.g_lMaxStep, 36000);

        editByHand(fx->profile.filePath(), {{"MaxStep", "12345"}, {"phaseSelect", "4"}, {"ManMaxStep", "7"}});
        QCOMPARE(request(*c, "CONFIG_PROCESS", "CONFIG_LOAD", "On").state, IPS_OK);
        QCOMPARE(handBoxOf(fx->s)->ManStepSize->text(), QString("7"));
        connectDevice(*c);
        QCOMPARE(number(c->seen("FOCUS_MAX"), "FOCUS_MAX_VALUE"), 12345.0);
        QVERIFY(isOn(c->seen("FOCUS_REVERSE_MOTION"), "INDI_ENABLED"));
        QVERIFY(fx->receivedCommands().contains(":CW4#"));
    }

    // The stored positions, under the descriptions the operator gave them.
    void storedPositionsUnderTheirDescriptions()
    {
        start();
        fx->sim.command("slot 1 4321");
        QLineEdit *description = handBoxOf(fx->s)->DescriptionPosition[1];
        description->clear();
        QTest::keyClicks(description, "Moon, 2x barlow");
        auto c = client();
        connectDevice(*c);
        QVERIFY(c->waitFor("Presets", [](const Seen &s) { return s.defined; }));
        const Seen stored = c->seen("Presets");
        QCOMPARE(number(stored, "PRESET_2"), 4321.0);
        QCOMPARE(stored.labels.at("PRESET_2"), std::string("Moon, 2x barlow"));
        QCOMPARE(c->seen("PRESET_GOTO").labels.at("PRESET_2"), std::string("Moon, 2x barlow"));
        QVERIFY(c->device().getNumber("Presets").getPermission() == IP_RO);

        // Saving the position into a slot on the hand box shows there.
        c->setNumber("ABS_FOCUS_POSITION", "FOCUS_ABSOLUTE_POSITION", 1500);
        QVERIFY(c->waitFor("ABS_FOCUS_POSITION", [](const Seen &s) {
            return s.state == IPS_OK && number(s, "FOCUS_ABSOLUTE_POSITION") == 1500;
        }));
        QTest::mouseClick(handBoxOf(fx->s)->SavePosition[3], Qt::LeftButton);
        QVERIFY(c->waitFor("Presets", [](const Seen &s) { return number(s, "PRESET_4") == 1500; }));
    }

    // A client on another computer may move the focuser but not change its
    // setup.
    void otherComputersMayNotChangeTheSetup()
    {
        const QHostAddress away = nonLoopbackAddress();
        if (away.isNull())
            QSKIP("this computer has no address but loopback");
        start({}, {}, QHostAddress::AnyIPv4);
        auto c = client(away);
        connectDevice(*c);
        const Seen answered = request(*c, "FOCUS_MAX", "FOCUS_MAX_VALUE", "15000");
        QVERIFY2(c->waitForMessage("FOCUS_MAX: Only this computer may change the setup. Start the driver with "
                                   "--allow-remote-setup"),
                 qPrintable(c->messages().join('\n')));
        QCOMPARE(number(answered, "FOCUS_MAX_VALUE"), 36000.0);
        QCOMPARE(stored(MaxStepKey), QString("36000"));
        c->setNumber("ABS_FOCUS_POSITION", "FOCUS_ABSOLUTE_POSITION", 700);
        QVERIFY(c->waitFor("ABS_FOCUS_POSITION", [](const Seen &s) {
            return s.state == IPS_OK && number(s, "FOCUS_ABSOLUTE_POSITION") == 700;
        }));
    }

    // Allowed to change the setup from afar, a client there names devices
    // only, never another file of this computer, as on the setup page.
    void otherComputersAllowedNameDevicesOnly()
    {
        const QHostAddress away = nonLoopbackAddress();
        if (away.isNull())
            QSKIP("this computer has no address but loopback");
        start({}, {}, QHostAddress::AnyIPv4, true);
        auto c = client(away);
        QCOMPARE(request(*c, "DEVICE_PORT", "PORT", "/dev/../etc/passwd").state, IPS_ALERT);
        QVERIFY2(c->waitForMessage("From another computer, the device path must lie below /dev/"),
                 qPrintable(c->messages().join('\n')));
        QCOMPARE(stored(Com2Key), fx->sim.devicePath());
        QCOMPARE(request(*c, "DEVICE_PORT", "PORT", "/dev/ttyACM7").state, IPS_OK);
        QCOMPARE(stored(Com2Key), QString("/dev/ttyACM7"));
    }
};

QTEST_MAIN(tst_IndiControlPanel)
#include "tst_IndiControlPanel.moc"
