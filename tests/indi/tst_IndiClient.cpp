// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MessageRelay.h"
#include "ascom/ClientHost.h"
#include "core/DriverState.h"
#include "indi/IndiService.h"
#include "indi/IndiSettings.h"
#include "support/AlpacaFixture.h"
#include "support/BlockingAlpacaClient.h"
#include "support/DriverFixture.h"
#include "support/LibIndiClient.h"
#include "ui/WindowsDisplay.h"
#include "ui/frmHandBoxT.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

using namespace kelto;

namespace {

using test::Device;
using test::IndiClient;
using test::isOn;
using test::Never;
using test::number;
using test::Seen;

// An Alpaca client on the same driver, one request at a time.
class AlpacaClient {
public:
    AlpacaClient(quint16 port, int clientId) : m_port(port), m_clientId(clientId) {}

    QJsonObject get(const QString &member) { return call(false, member, {}); }
    QJsonObject put(const QString &member, const QString &form) { return call(true, member, form); }

private:
    QJsonObject call(bool isPut, const QString &member, const QString &form)
    {
        QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/focuser/0/%2").arg(m_port).arg(member));
        const QString id = QStringLiteral("ClientID=%1&ClientTransactionID=%2").arg(m_clientId).arg(++m_transaction);
        QNetworkReply *reply = nullptr;
        if (isPut) {
            QNetworkRequest request(url);
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
            reply = m_net.put(request, (form.isEmpty() ? id : form + '&' + id).toUtf8());
        } else {
            url.setQuery(id);
            reply = m_net.get(QNetworkRequest(url));
        }
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, Never))
            qWarning("no Alpaca answer");
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    }

    QNetworkAccessManager m_net;
    quint16 m_port;
    int m_clientId;
    int m_transaction = 0;
};

// One step of the sensor's story: what the simulator is told, then what
// every client reads once the driver has followed (none: no temperature).
struct SensorStep {
    QStringList commands;
    std::optional<double> reading;
};

// Reads the Alpaca temperature on a thread of its own, one request after
// another, for as long as it lives; every answer is kept.
class TemperatureWatch {
public:
    struct Answer {
        int error;
        double value;
    };

    TemperatureWatch(quint16 port, quint32 clientId)
        : m_thread([this, port, clientId] {
              test::BlockingAlpacaClient client(port, clientId);
              while (!m_stop) {
                  const test::AlpacaReply r = client.get("temperature");
                  {
                      std::lock_guard lock(m_mutex);
                      m_answers.push_back({r.status == 200 ? r.errorNumber() : -1, r.value().toDouble()});
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }
    ~TemperatureWatch()
    {
        m_stop = true;
        m_thread.join();
    }

    std::vector<Answer> answers()
    {
        std::lock_guard lock(m_mutex);
        return m_answers;
    }
    // The answer to the request made last, if any.
    std::optional<Answer> last()
    {
        std::lock_guard lock(m_mutex);
        return m_answers.empty() ? std::nullopt : std::optional(m_answers.back());
    }

private:
    std::atomic<bool> m_stop = false;
    std::mutex m_mutex;
    std::vector<Answer> m_answers;
    std::thread m_thread;
};

} // namespace

Q_DECLARE_METATYPE(SensorStep)

// INDI clients built on Debian's INDI client library against the driver
// and the simulated controller, with an Alpaca client beside them.
class tst_IndiClient : public QObject, test::AlpacaFixtureHolder {
    Q_OBJECT

    std::unique_ptr<MessageRelay> relay;
    std::unique_ptr<indi::IndiService> indiService;

    // As the program composes it: the INDI clients read what the operator
    // is told.
    void start(const QStringList &simArgs = {}, bool standalone = true)
    {
        startDriver(simArgs, standalone);
        relay = std::make_unique<MessageRelay>(fx->messages);
        fx->s.messages = relay.get();
        indiService = std::make_unique<indi::IndiService>(*gateway);
        indi::IndiSettings settings;
        settings.port = 0;
        QVERIFY(indiService->start(settings));
        relay->relayTo([indi = indiService.get()](const QString &text) { indi->operatorMessage(text); });
    }

    std::unique_ptr<IndiClient> client()
    {
        auto c = std::make_unique<IndiClient>(indiService->port());
        if (!c->waitFor("CONNECTION", [](const Seen &s) { return s.defined; }))
            qWarning("the device was never defined");
        return c;
    }

    // Connects through the INDI client library's own connect, as KStars does.
    void connectDevice(IndiClient &c)
    {
        c.connectDevice(Device);
        QVERIFY(c.waitFor("CONNECTION", [](const Seen &s) { return isOn(s, "CONNECT") && s.state == IPS_OK; }));
        QVERIFY(c.waitFor("FOCUS_ABORT_MOTION", [](const Seen &s) { return s.defined; }));
        QVERIFY(c.sync());
    }

    // Sends a move's number and waits for its property to end (any state
    // but Busy, after Busy); what the client then knows of it.
    Seen move(IndiClient &c, const char *property, const char *element, double value)
    {
        const qsizetype before = c.seen(property).states.size();
        c.setNumber(property, element, value);
        return waitForEnd(c, property, before);
    }
    static Seen waitForEnd(IndiClient &c, const std::string &property, qsizetype from)
    {
        c.waitFor(property, [from](const Seen &s) {
            const qsizetype busy = s.states.indexOf(IPS_BUSY, from);
            return busy >= 0 && s.states.lastIndexOf(IPS_BUSY) < s.states.size() - 1;
        });
        return c.seen(property);
    }

    // Runs `action` once, from inside the driver's pauses, as soon as
    // `when` holds: a wait of the test's own would only look again after
    // the move that holds the thread.
    static void onceDuringMove(QTimer &watch, const std::function<bool()> &when, const std::function<void()> &action)
    {
        QObject::connect(&watch, &QTimer::timeout, [&watch, when, action] {
            if (!when())
                return;
            watch.stop();
            action();
        });
        watch.start(5);
    }

private slots:
    void cleanup()
    {
        if (relay)
            relay->relayTo({});
        indiService.reset();
        stopDriver();
        relay.reset();
    }

    // What KStars does with a focuser: connect, move to a position and by an
    // amount either way, read the temperature.
    void connectMoveAndReadTemperature()
    {
        start({"--temp", "18.5"});
        auto c = client();
        QCOMPARE(c->seen("DRIVER_INFO").texts["DRIVER_INTERFACE"], std::string("8"));
        QVERIFY(!c->seen("ABS_FOCUS_POSITION").defined);
        connectDevice(*c);
        QVERIFY(c->device().getDriverInterface() & INDI::BaseDevice::FOCUSER_INTERFACE);
        QCOMPARE(number(c->seen("FOCUS_MAX"), "FOCUS_MAX_VALUE"), double(fx->s.g_lMaxStep));

        const Seen abs = move(*c, "ABS_FOCUS_POSITION", "FOCUS_ABSOLUTE_POSITION", 3000);
        QCOMPARE(abs.state, IPS_OK);
        QCOMPARE(number(abs, "FOCUS_ABSOLUTE_POSITION"), 3000.0);
        QCOMPARE(fx->sim.position(), 3000);

        c->setSwitch("FOCUS_MOTION", "FOCUS_INWARD");
        QCOMPARE(move(*c, "REL_FOCUS_POSITION", "FOCUS_RELATIVE_POSITION", 700).state, IPS_OK);
        QCOMPARE(fx->sim.position(), 2300);
        c->setSwitch("FOCUS_MOTION", "FOCUS_OUTWARD");
        QCOMPARE(move(*c, "REL_FOCUS_POSITION", "FOCUS_RELATIVE_POSITION", 200).state, IPS_OK);
        QCOMPARE(fx->sim.position(), 2500);
        QVERIFY(c->waitFor("ABS_FOCUS_POSITION", [](const Seen &s) {
            return s.state == IPS_OK && number(s, "FOCUS_ABSOLUTE_POSITION") == 2500;
        }));
        QVERIFY(isOn(c->seen("FOCUS_MOTION"), "FOCUS_OUTWARD"));

        QVERIFY(qAbs(number(c->seen("FOCUS_TEMPERATURE"), "TEMPERATURE") - 18.5) < 0.05);
    }

    // The driver keeps its average in the unit the Centigrade setting
    // chose; INDI clients get degrees Celsius either way.
    void temperatureIsCelsius_data()
    {
        // clang-format off
        QTest::addColumn<bool>("centigrade");
        QTest::newRow("Celsius setting") << true;
        QTest::newRow("Fahrenheit setting") << false;
        // clang-format on
    }
    void temperatureIsCelsius()
    {
        QFETCH(bool, centigrade);
        start({"--temp", "-7.25"});
        fx->s.g_bCentigrade = centigrade;
        auto c = client();
        connectDevice(*c);
        const double celsius = number(c->seen("FOCUS_TEMPERATURE"), "TEMPERATURE");
        QVERIFY2(qAbs(celsius + 7.25) < 0.05, qPrintable(QString::number(celsius)));
    }

    // What the clients read while the sensor comes and goes, step by step:
    // the sensor's own readings, in degrees Celsius as it gave them, or no
    // temperature at all (Alpaca's not-implemented error, no INDI
    // property); never a marker, not even for the moment a sensor takes to
    // be believed again.
    void temperatureAsTheSensorComesAndGoes_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<bool>("centigrade");
        QTest::addColumn<QList<SensorStep>>("steps");

        const std::optional<double> none;
        QTest::newRow("out-of-range first reading")
            << QStringList{"--temp", "130"} << true << QList<SensorStep>{{{}, none}, {{"temp 20"}, 20.0}};
        QTest::newRow("sensor unplugged and back")
            << QStringList{"--temp", "14"} << true
            << QList<SensorStep>{{{}, 14.0}, {{"sensor off"}, none}, {{"temp 9.5", "sensor on"}, 9.5}};
        // Three readings in a row outside what a sensor measures are a lost
        // sensor; the average stands until then.
        QTest::newRow("sensor lost and recovering")
            << QStringList{"--temp", "14"} << true
            << QList<SensorStep>{{{}, 14.0}, {{"answer RT 1300"}, none}, {{"answer RT off", "temp 12"}, 12.0}};
        QTest::newRow("Fahrenheit setting")
            << QStringList{"--temp", "-5.2"} << false
            << QList<SensorStep>{{{}, -5.2}, {{"sensor off"}, none}, {{"temp 21.7", "sensor on"}, 21.7}};
        // clang-format on
    }
    void temperatureAsTheSensorComesAndGoes()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(bool, centigrade);
        QFETCH(QList<SensorStep>, steps);
        start(simArgs);
        fx->s.g_bCentigrade = centigrade; // the stored setting, as start-up leaves it
        auto c = client();
        connectDevice(*c);
        AlpacaClient alpaca(service->port(), 3);
        QCOMPARE(alpaca.put("connected", "Connected=true")["ErrorNumber"].toInt(), 0);
        TemperatureWatch watch(service->port(), 3);

        QList<double> readings;
        for (const SensorStep &step : steps) {
            for (const QString &command : step.commands)
                fx->sim.command(command);
            if (step.reading)
                readings << *step.reading;
            const QString name = step.commands.isEmpty() ? QStringLiteral("connected") : step.commands.join(", ");
            // Exact: Celsius read back from Fahrenheit carries no binary digits.
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             const auto a = watch.last();
                             return a &&
                                    (step.reading ? a->error == 0 && a->value == *step.reading : a->error == 0x400);
                         },
                         Never),
                     qPrintable(name));
            QVERIFY2(c->waitFor("FOCUS_TEMPERATURE",
                                [&](const Seen &t) {
                                    return step.reading ? t.defined && t.state == IPS_OK &&
                                                              number(t, "TEMPERATURE") == *step.reading
                                                        : !t.defined;
                                }),
                     qPrintable(name));
        }

        // Nothing else was ever read in between.
        for (const TemperatureWatch::Answer &a : watch.answers()) {
            if (a.error == 0)
                QVERIFY2(readings.contains(a.value), qPrintable(QString::number(a.value, 'g', 17)));
            else
                QCOMPARE(a.error, 0x400);
        }
        for (const auto &[state, value] : c->history("FOCUS_TEMPERATURE", "TEMPERATURE"))
            QVERIFY2(state != IPS_OK || readings.contains(value), qPrintable(QString::number(value, 'g', 17)));
    }

    void abortStopsAMoveShort()
    {
        start({"--speed", "50"});
        auto c = client();
        connectDevice(*c);
        QTimer watch;
        onceDuringMove(
            watch, [&] { return number(c->seen("ABS_FOCUS_POSITION"), "FOCUS_ABSOLUTE_POSITION") > 200; },
            [&] { c->setSwitch("FOCUS_ABORT_MOTION", "ABORT"); });
        const Seen abs = move(*c, "ABS_FOCUS_POSITION", "FOCUS_ABSOLUTE_POSITION", 9000);
        QVERIFY(!watch.isActive());
        QCOMPARE(abs.state, IPS_IDLE);
        QVERIFY(c->waitFor("FOCUS_ABORT_MOTION", [](const Seen &s) { return s.state == IPS_OK; }));
        QVERIFY(!fx->sim.moving());
        const int stopped = fx->sim.position();
        QVERIFY2(stopped > 200 && stopped < 9000, qPrintable(QString::number(stopped)));
        QVERIFY(c->waitFor("ABS_FOCUS_POSITION",
                           [&](const Seen &s) { return number(s, "FOCUS_ABSOLUTE_POSITION") == stopped; }));
    }

    // Motion no INDI client asked for shows on the positions as well, Busy
    // until the device is idle: the hand box's go-to, and the device's own
    // compensation once a position read has shown it.
    void motionNobodyAskedForIsBusy_data()
    {
        // clang-format off
        QTest::addColumn<bool>("deviceOwn");
        QTest::newRow("hand-box Goto") << false;
        QTest::newRow("the device's own compensation") << true;
        // clang-format on
    }
    void motionNobodyAskedForIsBusy()
    {
        QFETCH(bool, deviceOwn);
        start({"--speed", "10"});
        auto c = client();
        connectDevice(*c);
        const qsizetype absBefore = c->seen("ABS_FOCUS_POSITION").states.size();
        const qsizetype relBefore = c->seen("REL_FOCUS_POSITION").states.size();
        if (deviceOwn) {
            for (const char *line : {"comp deltat 10", "comp steps 300", "comp mode 2"})
                fx->sim.command(QString::fromLatin1(line));
            fx->sim.setTemperature(fx->sim.state().value("temp").toDouble() + 1.0);
        } else {
            fx->sim.command("slot 1 400");
            QTest::mouseClick(handBoxOf(fx->s)->GotoPosition[1], Qt::LeftButton);
        }
        const qint32 end = deviceOwn ? 300 : 400;
        const Seen abs = waitForEnd(*c, "ABS_FOCUS_POSITION", absBefore);
        QCOMPARE(abs.state, IPS_OK);
        QCOMPARE(waitForEnd(*c, "REL_FOCUS_POSITION", relBefore).state, IPS_OK);
        QCOMPARE(fx->sim.position(), end);
        QVERIFY(c->waitFor("ABS_FOCUS_POSITION",
                           [&](const Seen &s) { return number(s, "FOCUS_ABSOLUTE_POSITION") == end; }));
    }

    // Refusals of the driver reach the client as Alert with the driver's
    // own text, exactly as Alpaca clients get them.
    void refusalsAreAlerts()
    {
        start();
        auto c = client();
        connectDevice(*c);
        c->setNumber("ABS_FOCUS_POSITION", "FOCUS_ABSOLUTE_POSITION", 20001);
        QVERIFY(c->waitFor("ABS_FOCUS_POSITION", [](const Seen &s) { return s.state == IPS_ALERT; }));
        QVERIFY(c->waitForMessage("Move requsted beyond limit, aborted"));
        QCOMPARE(fx->sim.position(), 0);

        c->setSwitch("TEMP_COMPENSATION", "INDI_ENABLED");
        QVERIFY(c->waitFor("TEMP_COMPENSATION",
                           [](const Seen &s) { return s.state == IPS_OK && isOn(s, "INDI_ENABLED"); }));
        c->setNumber("ABS_FOCUS_POSITION", "FOCUS_ABSOLUTE_POSITION", 100);
        QVERIFY(c->waitForMessage("MoveThe focuser cannot be moved while temperature compensation running"));
        QVERIFY(c->sync());
        QCOMPARE(c->seen("ABS_FOCUS_POSITION").state, IPS_ALERT);

        c->setSwitch("TEMP_COMPENSATION", "INDI_DISABLED");
        QVERIFY(c->waitFor("TEMP_COMPENSATION", [](const Seen &s) { return isOn(s, "INDI_DISABLED"); }));
        QCOMPARE(move(*c, "ABS_FOCUS_POSITION", "FOCUS_ABSOLUTE_POSITION", 100).state, IPS_OK);
        QCOMPARE(fx->sim.position(), 100);
    }

    // The client library marks a property Busy as it sends a request, and
    // only the driver's answer ends that: a request is answered with its
    // property each time, also when nothing about the property changes.
    void everyRequestIsAnswered()
    {
        struct Request {
            const char *property;
            const char *element;
            double number; // a number's value; NaN: a switch turned On
            IPState answer;
        };
        const double on = qQNaN();
        const Request requests[] = {
            {"FOCUS_ABORT_MOTION", "ABORT", on, IPS_OK},                         // while nothing moves
            {"FOCUS_MOTION", "FOCUS_INWARD", on, IPS_OK},                        // the direction it has
            {"ABS_FOCUS_POSITION", "FOCUS_ABSOLUTE_POSITION", 20001, IPS_ALERT}, // beyond the limit
            {"CONNECTION", "DISCONNECT", on, IPS_OK},                            // another client holds the link
        };

        start();
        auto c = client();
        auto other = client();
        connectDevice(*c);
        // The other client joins the link with a request of its own.
        QVERIFY(other->waitFor("FOCUS_MOTION", [](const Seen &s) { return s.defined; }));
        other->setSwitch("FOCUS_MOTION", "FOCUS_INWARD");
        QVERIFY(other->sync());
        for (const Request &r : requests) {
            for (int time = 1; time <= 2; ++time) {
                if (qIsNaN(r.number))
                    c->setSwitch(r.property, r.element);
                else
                    c->setNumber(r.property, r.element, r.number);
                QVERIFY(c->sync());
                QVERIFY2(c->device().getPropertyState(r.property) == r.answer,
                         qPrintable(QStringLiteral("%1, request %2").arg(r.property).arg(time)));
            }
        }
    }

    // The second model's stored positions are presets; the first model has
    // none, and without a sensor there is neither temperature nor
    // compensation.
    void whatEachControllerOffers()
    {
        start({"--no-sensor"});
        auto c = client();
        connectDevice(*c);
        const Seen presets = c->seen("PRESET_GOTO");
        QVERIFY(presets.defined);
        QCOMPARE(presets.switches.size(), std::size_t(5));
        QVERIFY(!c->seen("FOCUS_TEMPERATURE").defined);
        QVERIFY(!c->seen("TEMP_COMPENSATION").defined);

        // A preset is a go-to the driver follows: Busy until the device
        // is there, then Ok, with the position the device reports.
        fx->sim.command("slot 1 3210");
        const qsizetype before = c->seen("PRESET_GOTO").states.size();
        c->setSwitch("PRESET_GOTO", "PRESET_2");
        const Seen went = waitForEnd(*c, "PRESET_GOTO", before);
        QCOMPARE(went.state, IPS_OK);
        QCOMPARE(fx->sim.position(), 3210);
        QVERIFY(c->waitFor("ABS_FOCUS_POSITION",
                           [](const Seen &s) { return number(s, "FOCUS_ABSOLUTE_POSITION") == 3210; }));
        c.reset();
        cleanup();

        start({"--model", "1"});
        c = client();
        connectDevice(*c);
        QVERIFY(c->seen("FOCUS_TEMPERATURE").defined);
        QVERIFY(!c->seen("PRESET_GOTO").defined);
    }

    // The controller goes away under a move: the move and the link turn
    // Alert, the client reads the operator's message, and a new connect
    // after a disconnect works.
    void deviceFailureAndReconnect()
    {
        start({"--speed", "20"});
        auto c = client();
        connectDevice(*c);
        QTimer watch;
        onceDuringMove(
            watch, [&] { return number(c->seen("ABS_FOCUS_POSITION"), "FOCUS_ABSOLUTE_POSITION") > 100; },
            [&] { fx->sim.closePort(); });
        // The link goes with the port: the connection turns Alert and the
        // link's properties, the move's among them, are gone.
        c->setNumber("ABS_FOCUS_POSITION", "FOCUS_ABSOLUTE_POSITION", 9000);
        QVERIFY(c->waitFor("CONNECTION", [](const Seen &s) { return s.state == IPS_ALERT; }));
        QVERIFY(c->waitFor("ABS_FOCUS_POSITION", [](const Seen &s) { return !s.defined; }));
        // What the operator is told, the client reads.
        QVERIFY(!fx->messages.texts.isEmpty());
        QVERIFY2(c->waitForMessage(fx->messages.last()), qPrintable(c->messages().join('\n')));

        fx->portMap.setDevicePath(2, fx->sim.reopenPort());
        c->disconnectDevice(Device);
        QVERIFY(c->waitFor("CONNECTION", [](const Seen &s) { return isOn(s, "DISCONNECT"); }));
        QVERIFY(c->waitFor("ABS_FOCUS_POSITION", [](const Seen &s) { return !s.defined; }));
        connectDevice(*c);
        QCOMPARE(c->seen("ABS_FOCUS_POSITION").state, IPS_IDLE);
        const int at = fx->sim.position();
        QCOMPARE(move(*c, "ABS_FOCUS_POSITION", "FOCUS_ABSOLUTE_POSITION", at + 100).state, IPS_OK);
        QCOMPARE(fx->sim.position(), at + 100);
    }

    // Two clients that connect at the same moment: the second one's connect
    // waits for the first one's and shares its link; one handshake, and
    // neither is told of a connect under way.
    void twoClientsConnectAtOnce()
    {
        start();
        auto a = client();
        auto b = client();
        a->connectDevice(Device);
        b->connectDevice(Device);
        for (IndiClient *c : {a.get(), b.get()}) {
            QVERIFY(c->waitFor("CONNECTION", [](const Seen &s) { return isOn(s, "CONNECT") && s.state == IPS_OK; }));
            QVERIFY(c->sync());
            QVERIFY2(c->messages().isEmpty(), qPrintable(c->messages().join('\n')));
        }
        QCOMPARE(fx->receivedCommands().count(QByteArray("#\x06")), 1);
    }

    // Two INDI clients and an Alpaca client share the focuser in a process
    // a client started: each sees the others' moves and the one link, and
    // an INDI client leaving keeps the link for the others.
    void twoIndiClientsAndAnAlpacaClient()
    {
        start({}, false);
        QSignalSpy ending(host, &ClientHost::processEndRequested);
        auto a = client();
        auto b = client();
        AlpacaClient alpaca(service->port(), 7);

        connectDevice(*a);
        QVERIFY(b->waitFor("CONNECTION", [](const Seen &s) { return isOn(s, "CONNECT"); }));
        QVERIFY(b->waitFor("ABS_FOCUS_POSITION", [](const Seen &s) { return s.defined; }));
        // The Alpaca client is a client of its own: connected once it says so.
        QCOMPARE(alpaca.get("connected")["Value"].toBool(), false);
        QCOMPARE(alpaca.put("connected", "Connected=true")["ErrorNumber"].toInt(), 0);
        QCOMPARE(alpaca.get("connected")["Value"].toBool(), true);

        const qsizetype aBefore = a->seen("ABS_FOCUS_POSITION").states.size();
        const qsizetype bBefore = b->seen("ABS_FOCUS_POSITION").states.size();
        QCOMPARE(alpaca.put("move", "Position=1500")["ErrorNumber"].toInt(), 0);
        for (const auto &[c, before] : {std::pair{a.get(), aBefore}, std::pair{b.get(), bBefore}}) {
            const Seen abs = waitForEnd(*c, "ABS_FOCUS_POSITION", before);
            QCOMPARE(abs.state, IPS_OK);
            QCOMPARE(number(abs, "FOCUS_ABSOLUTE_POSITION"), 1500.0);
        }

        QCOMPARE(move(*b, "ABS_FOCUS_POSITION", "FOCUS_ABSOLUTE_POSITION", 2500).state, IPS_OK);
        QVERIFY(a->waitFor("ABS_FOCUS_POSITION", [](const Seen &s) {
            return s.state == IPS_OK && number(s, "FOCUS_ABSOLUTE_POSITION") == 2500;
        }));
        QCOMPARE(alpaca.get("ismoving")["Value"].toBool(), false);
        QCOMPARE(alpaca.get("position")["Value"].toInt(), 2500);

        b->disconnectDevice(Device);
        QVERIFY(b->waitForMessage("ZEPRA KELTO stays connected for other clients"));
        QVERIFY(a->sync());
        QVERIFY(isOn(a->seen("CONNECTION"), "CONNECT"));
        QVERIFY(isOn(b->seen("CONNECTION"), "CONNECT"));
        b.reset();
        QVERIFY(QTest::qWaitFor([&] { return indiService->openConnections() == 1; }, Never));
        QCOMPARE(alpaca.get("connected")["Value"].toBool(), true);
        QCOMPARE(move(*a, "ABS_FOCUS_POSITION", "FOCUS_ABSOLUTE_POSITION", 500).state, IPS_OK);
        QCOMPARE(alpaca.get("position")["Value"].toInt(), 500);
        QCOMPARE(ending.count(), 0);
    }
};

QTEST_MAIN(tst_IndiClient)
#include "tst_IndiClient.moc"
