// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/SimController.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>

using kelto::test::SimController;

namespace {

// Long enough for a reply that should not come to show up: replies leave
// after about 1 ms.
constexpr int QuietMs = 30;

// Only the baud rate is set, so Qt's defaults hold for the rest. On failure the reason stays in
// port.errorString(). The path may also be a link to the device.
bool openPort(QSerialPort &port, const QString &path)
{
    port.setPortName(path);
    port.setBaudRate(QSerialPort::Baud9600);
    return port.open(QIODevice::ReadWrite);
}

// No event loop runs while these tests write, so the wait is what pushes the bytes out of Qt's
// buffer. Empty bytes leave nothing to wait for.
void send(QSerialPort &port, const QByteArray &bytes)
{
    port.write(bytes);
    port.waitForBytesWritten(1000);
}

// Up to n bytes, waiting at most timeoutMs for all of them.
QByteArray receive(QSerialPort &port, qsizetype n, int timeoutMs = 2000)
{
    // Bytes Qt has already buffered come first: waitForReadyRead() reports only new arrivals and
    // would sit out the timeout over them. With n = 0 the loop is skipped and the result is empty
    // at once.
    QByteArray got = port.read(n);
    const QDeadlineTimer deadline(timeoutMs);
    while (got.size() < n && !deadline.hasExpired()) {
        // The deadline can run out between the loop's test and this call, so the wait is kept at 1
        // ms or more.
        port.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        // Only the missing bytes are asked for; a surplus stays in the port for the next read or
        // for leftover().
        got += port.read(n - got.size());
    }
    return got;
}

// Whatever arrives within the quiet window.
QByteArray leftover(QSerialPort &port)
{
    // Each arrival starts the window again, so this returns only after QuietMs without a byte.
    QByteArray got = port.readAll();
    while (port.waitForReadyRead(QuietMs))
        got += port.readAll();
    return got;
}

// On a timeout the result is simply shorter than n, so the caller's comparison fails and shows
// what did arrive.
QByteArray exchange(QSerialPort &port, const QByteArray &bytes, qsizetype n)
{
    send(port, bytes);
    return receive(port, n);
}

// Polls "S" until the motor reports idle; false on timeout.
bool waitForIdleStatus(QSerialPort &port, int timeoutMs)
{
    // The wait for each reply paces the loop, so it needs no pause of its own. The deadline is
    // tested between polls only: an unanswered "S" can overrun it by the 2 s receive() allows.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (exchange(port, "S", 1) == "0")
            return true;
    }
    return false;
}

// The first output line tells that the simulator is up, so callers read it before they open the
// port or write control lines. With no output for 10 s the result is empty, which they check for.
QString readPathLine(QProcess &process)
{
    const QDeadlineTimer deadline(10000);
    while (!process.canReadLine() && !deadline.hasExpired())
        process.waitForReadyRead(100);
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

} // namespace

// Each test starts a simulator of its own and reaches it over two channels. The serial port
// carries the bytes a driver would send and get back; the control channel sets what the protocol
// cannot, such as temperature and faults, and shows state that has no reply. Most tests use
// SimController for the second channel; those about the process itself run it as a bare QProcess.
class tst_Simulator : public QObject {
    Q_OBJECT
private slots:
    // Bytes as the driver writes them (each entry one write) against the
    // exact reply bytes and, where a set command has no reply, the state it
    // leaves behind.
    void exchanges_data()
    {
        // clang-format off
        QTest::addColumn<int>("model");
        // Control lines given before the port is opened, so the first serial byte already meets
        // them.
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QByteArrayList>("writes");
        QTest::addColumn<QByteArray>("reply");
        // Pairs of "key=value" to look up in the simulator's state once the replies are in; keys
        // not named here are not checked.
        QTest::addColumn<QStringList>("state");

        const QStringList none;
        auto row = [](const char *name, int model, QStringList setup, QByteArrayList writes, QByteArray reply,
                      QStringList state = {}) {
            QTest::newRow(name) << model << setup << writes << reply << state;
        };

        // Link and status.
        row("handshake in two writes", 2, none, {"#", "\x06"}, "S");
        row("handshake with another answer", 2, {"handshake N"}, {"#", "\x06"}, "N");
        // The coil command has no hash of its own, so the "#" that follows could be taken for its
        // end. The handshake must be answered all the same, and the coil setting must stick.
        row("handshake right after a bare coil command", 2, none, {":CC1", "#", "\x06"}, "S", {"coilsoff=1"});
        row("status idle", 2, none, {"S"}, "0");

        // Position counter.
        row("position form", 2, {"position 1234"}, {":RP"}, "+001234");
        // A sign and six digits, seven characters for either sign.
        row("negative position form", 2, {"position -120"}, {":RP"}, "-000120");
        row("set position", 2, none, {":CP+001234#:RP"}, "+001234");
        row("set negative position", 2, none, {":CP-000120#:RP"}, "-000120");
        // The argument has seven digits, but a reply has room for six, so 1234567 is held at
        // 999999.
        row("counter held at what seven characters show", 2, none, {":CP+1234567#:RP"}, "+999999");

        // Temperature.
        row("temperature", 2, {"temp 21.5"}, {":RT"}, "0215");
        // Temperatures are tenths of a degree in four characters: -5.2 gives "-052", while 21.5
        // gives "0215" with a zero where the sign would be.
        row("negative temperature", 2, {"temp -5.2"}, {":RT"}, "-052");
        row("zero degrees", 2, {"temp 0"}, {":RT"}, "0000");
        row("sensor unplugged", 2, {"sensor off"}, {":RT"}, "-888");
        // A temperature set while the sensor is off is kept, and shows once the sensor is back.
        row("sensor plugged in again", 2, {"sensor off", "temp 18.3", "sensor on"}, {":RT"}, "0183");
        row("first model has a sensor too", 1, {"temp 12.4"}, {":RT"}, "0124");

        // Motor settings and the two forms of the coil command.
        row("motor settings", 2, none, {":CO020#:CF005#:CS003#:CW4#"}, "",
            {"steptime=20", "offtime=5", "fastdelay=3", "phase=4"});
        row("coil command with hash, then a read", 2, none, {":CC1#:RP"}, "+000000", {"coilsoff=1"});
        // The first write sets the flag to 1, so the 0 at the end proves that ":CC0" took effect
        // although only the colon of the next command follows it.
        row("bare coil command directly before a read", 2, {"position 5"}, {":CC1#", ":CC0:RP"}, "+000005",
            {"coilsoff=0"});

        // Stored positions.
        row("store and read a slot", 2, {"position 777"}, {":CQ2", ":RQ2"}, "+000777", {"slots=0,0,777,0,0"});
        row("slots start at zero", 2, none, {":RQ4"}, "+000000");
        row("negative slot", 2, {"slot 3 -45"}, {":RQ3"}, "-000045");

        // Compensation settings.
        row("compensation defaults", 2, none, {":RA:RB:RE:RH:RG:RI"}, "+0150100050500200");
        row("negative delta T", 2, none, {":TT-005#:RA"}, "-005");
        row("delta T zero", 2, none, {":TT+000#:RA"}, "+000");
        // Replies carry no separators: 254, 100 and 75 run together, so a field of the wrong width
        // would shift all that follows.
        row("steps, backlash, seconds", 2, none, {":TS254#:TB100#:TC75#:RB:RE:RH"}, "25410075");
        row("mode without hash", 2, none, {":TA2:RG"}, "2");
        // The first write sets mode 2, so the answer 0 can only come from the second, whose hash
        // must be swallowed.
        row("mode with hash", 2, none, {":TA2", ":TA0#:RG"}, "0");
        row("last compensation below zero", 2, {"comp last -52"}, {":RI"}, "-052");

        // The first model.
        row("first model: silent on slot, answers position", 1, {"position 33"}, {":RQ0:RP"}, "+000033");
        row("first model: silent on compensation reads", 1, none, {":RA:RB:RE:RH:RG:RI"}, "");
        // Every value is the one the simulator started with or was given in the setup: storing a
        // slot, Delta T, the mode and the move to a slot must all leave no trace.
        row("first model: ignores second-model sets", 1, {"position 9"}, {":CQ1:TT-005#:TA2:G1"}, "",
            {"slots=0,0,0,0,0", "deltat=15", "compmode=0", "position=9", "moving=0"});
        // ":RQ0" has to go unanswered after the switch; only the reply to ":RP" is expected.
        row("model switched at run time", 2, {"model 1"}, {":RQ0:RP"}, "+000000");

        // What does not parse is dropped without losing the next command.
        row("noise and unknown codes", 2, none, {"xx:ZZ:Q#:RP"}, "+000000");
        // The colon ends the unfinished ":CO05", which is dropped whole: the step time stays at 50
        // and does not become 5.
        row("argument cut short by the next command", 2, none, {":CO05:RP"}, "+000000", {"steptime=50"});
        row("stray byte after a digit command", 2, none, {":CQ1x:RP"}, "+000000");
        // The first digit after ":F" is the direction, 0 or 1. A 2 voids the command, so the motor
        // is still idle when "S" asks.
        row("move with a bad direction", 2, none, {":F21050#S"}, "0");

        // Fault switches.
        row("silent answers nothing but still acts", 2, {"silent on"}, {"#\x06S:RP:RT:CP+000042#"}, "",
            {"position=42"});
        row("silent switched off", 2, {"silent on", "silent off"}, {":RP"}, "+000000");
        // One character for the handshake, seven for the position and four each for temperature
        // and Delta T make 16.
        row("garbage keeps the lengths", 2, {"garbage on"}, {"#\x06:RP:RT:RA"}, "xxxxxxxxxxxxxxxx");
        // Seven, four and four characters become six, three and three: "+00000", "020" and "+01".
        row("short drops the last character", 2, {"short on"}, {":RP:RT:RA"}, "+00000020+01");
        row("short leaves one-character replies empty", 2, {"short on"}, {"#\x06S:RG"}, "");
        row("one reply made silent", 2, {"answer RI silent"}, {":RI:RP"}, "+000000");
        // Only the named reply changes; the temperature behind it is the usual 20.0 degrees.
        row("one reply replaced", 2, {"answer RP abcdefg"}, {":RP:RT"}, "abcdefg0200");
        row("a reply of blanks", 2, {"answer RP " + QString(7, ' ')}, {":RP"}, QByteArray(7, ' '));
        // The slot number is part of the name, so slot 1 still answers normally.
        row("slot reply replaced by slot", 2, {"answer RQ2 x"}, {":RQ1:RQ2"}, "+000000x");
        row("replacement withdrawn", 2, {"answer RG 7", "answer RG off"}, {":RG"}, "0");
        row("status forced busy", 2, {"answer S 1"}, {"S"}, "1");
        // clang-format on
    }

    // Setup goes over the control channel, the writes over the serial port; then the reply is
    // compared, and last the state.
    void exchanges()
    {
        QFETCH(int, model);
        QFETCH(QStringList, setup);
        QFETCH(QByteArrayList, writes);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, state);

        SimController sim(model);
        QVERIFY(sim.isRunning());
        for (const QString &line : setup)
            sim.command(line);
        QSerialPort port;
        QVERIFY2(openPort(port, sim.devicePath()), qPrintable(port.errorString()));

        for (const QByteArray &bytes : writes) {
            send(port, bytes);
            // Separate writes reach the controller as separate reads.
            QThread::msleep(5);
        }
        // Reading the expected length first keeps the wait short, and leftover() then catches
        // bytes too many. For an empty reply only the quiet window counts.
        QByteArray got = receive(port, reply.size());
        got += leftover(port);
        QCOMPARE(got, reply);

        const auto values = sim.state();
        for (const QString &pair : state) {
            const QStringList kv = pair.split(QLatin1Char('='));
            // Both sides are put together as pairs, so a mismatch names the key along with its
            // value.
            QCOMPARE(kv.at(0) + QLatin1Char('=') + values.value(kv.at(0)), pair);
        }
    }

    // A move reports busy, then idle, and ends where its direction and count
    // (or the slot) say.
    void moves_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("setup");
        // After ":F" come the direction, one more digit and the count: ":F02150#" is direction 0
        // and 150 steps, from 50 down to -100.
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("end");

        QTest::newRow("outward") << QStringList{} << QByteArray(":F11400#") << QByteArray("+000400");
        QTest::newRow("inward") << QStringList{"position 100"} << QByteArray(":F00012#") << QByteArray("+000088");
        QTest::newRow("through zero") << QStringList{"position 50"} << QByteArray(":F02150#") << QByteArray("-000100");
        // The count is three or four digits long, so the hash is what marks its end.
        QTest::newRow("four-digit count") << QStringList{} << QByteArray(":F111234#") << QByteArray("+001234");
        QTest::newRow("to a slot above") << QStringList{"slot 1 300"} << QByteArray(":G1") << QByteArray("+000300");
        QTest::newRow("to a slot below") << QStringList{"position 500", "slot 4 -20"} << QByteArray(":G4")
                                         << QByteArray("-000020");
        // 999950 + 200 would be 1000150; the move must end after 49 steps and still report idle.
        QTest::newRow("stops at the counter's limit") << QStringList{"position 999950"} << QByteArray(":F10200#")
                                                      << QByteArray("+999999");
        // clang-format on
    }

    void moves()
    {
        QFETCH(QStringList, setup);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, end);

        // A step of 50 ms shrinks to 0.25 ms, so even the 1234-step move takes about 0.3 s.
        SimController sim(2, {"--speed", "200"});
        QVERIFY(sim.isRunning());
        for (const QString &line : setup)
            sim.command(line);
        QSerialPort port;
        QVERIFY(openPort(port, sim.devicePath()));

        // The status request travels in the same write as the move, so it is read before a short
        // move can be over.
        QCOMPARE(exchange(port, command + "S", 1), QByteArray("1"));
        QVERIFY(waitForIdleStatus(port, 5000));
        QCOMPARE(exchange(port, ":RP", 7), end);
        QVERIFY(!sim.moving());
    }

    // The motor makes one step per step time divided by the speed-up, also
    // when that is far less than one event-loop turn.
    void moveRate_data()
    {
        // clang-format off
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QByteArray>("move");
        // Steps times step time divided by speed-up. The rows are chosen to give 150 ms each, so
        // the same limits fit them all.
        QTest::addColumn<int>("expectedMs");

        // 300 steps of 50 ms at 100 times the speed: 300 * 50 / 100 = 150.
        QTest::newRow("default step time") << "100" << QByteArray() << QByteArray(":F10300#") << 150;
        QTest::newRow("step time from :CO") << "100" << QByteArray(":CO010#") << QByteArray(":F101500#") << 150;
        // A step lasts 50 / 5000 = 0.01 ms, so 100 of them fall into each millisecond.
        QTest::newRow("many steps per millisecond") << "5000" << QByteArray() << QByteArray(":F1015000#") << 150;
        // A step lasts 1 / 2.5 = 0.4 ms, and 375 of them take 150 ms.
        QTest::newRow("fractional speed-up") << "2.5" << QByteArray(":CO001#") << QByteArray(":F10375#") << 150;
        // clang-format on
    }

    void moveRate()
    {
        QFETCH(QString, speed);
        QFETCH(QByteArray, setup);
        QFETCH(QByteArray, move);
        QFETCH(int, expectedMs);

        SimController sim(2, {"--speed", speed});
        QVERIFY(sim.isRunning());
        QSerialPort port;
        QVERIFY(openPort(port, sim.devicePath()));
        send(port, setup);

        QElapsedTimer clock;
        // Started before the move is sent, so sending and polling count towards the elapsed time.
        clock.start();
        send(port, move);
        QVERIFY(waitForIdleStatus(port, 10 * expectedMs));
        const qint64 elapsed = clock.elapsed();
        // For 150 ms the limits are 145 and 225: little room below, where only timer rounding
        // matters, and more above for polling and a busy machine.
        QVERIFY2(elapsed >= expectedMs - 5, qPrintable(QString::number(elapsed)));
        QVERIFY2(elapsed <= expectedMs * 3 / 2, qPrintable(QString::number(elapsed)));
        // Cuts off ":F", two digits and the hash: ":F10300#" leaves 300. This equals the position
        // because the rows all move outward from zero.
        QCOMPARE(sim.position(), move.mid(4, move.size() - 5).toInt());
    }

    // A one-step move in the same direction is how the driver stops a move.
    void newMoveReplacesTheRest()
    {
        // 5 ms a step: the few steps made between reading the position and
        // the stop arriving stay few on a busy machine.
        SimController sim(2, {"--speed", "10"});
        QVERIFY(sim.isRunning());
        QSerialPort port;
        QVERIFY(openPort(port, sim.devicePath()));

        // 900 steps of 5 ms take 4.5 s, longer than the 2 s allowed below, so the test fails if
        // the second move waits for the first to finish.
        send(port, ":F11900#");
        QThread::msleep(50);
        const int before = exchange(port, ":RP", 7).toInt();
        send(port, ":F11001#");
        QVERIFY(waitForIdleStatus(port, 2000));
        const int after = exchange(port, ":RP", 7).toInt();
        // About ten steps are made in the 50 ms. The stop adds at least its own step, and fewer
        // than 20 in all.
        QVERIFY2(before > 0 && after > before && after < before + 20,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
    }

    // Mode 2 moves the motor when the temperature has changed by Delta T,
    // with backlash on a change of direction.
    void automaticCompensation()
    {
        SimController sim(2, {"--temp", "20.0"});
        QVERIFY(sim.isRunning());
        QSerialPort port;
        QVERIFY(openPort(port, sim.devicePath()));
        // Delta T of 1.0 degree, 20 steps per Delta T, 5 steps of backlash, and mode 2 last, when
        // the other settings are in place.
        send(port, ":TT+010#:TS020#:TB005#:TA2");

        // 0.9 degrees is just short of Delta T and must not move the motor.
        sim.setTemperature(20.9);
        QCOMPARE(sim.moving(), false);
        sim.setTemperature(21.0);
        sim.waitIdle(2000);
        QCOMPARE(sim.position(), 20);
        // The temperature of the last compensation, from which the next change is measured.
        QCOMPARE(exchange(port, ":RI", 4), QByteArray("0210"));

        sim.setTemperature(19.0);
        sim.waitIdle(2000);
        // From 21.0 to 19.0 is two Delta T, so 40 steps back, plus 5 for the change of direction:
        // 20 - 40 - 5 = -25.
        QCOMPARE(sim.position(), 20 - 2 * 20 - 5);
        QCOMPARE(exchange(port, ":RI", 4), QByteArray("0190"));

        send(port, ":TA0");
        // Six degrees would be a large move in mode 2; in mode 0 the position stays at -25.
        sim.setTemperature(25.0);
        QCOMPARE(sim.moving(), false);
        QCOMPARE(sim.position(), -25);
    }

    void replyDelay()
    {
        SimController sim;
        QVERIFY(sim.isRunning());
        sim.setDelay(80);
        QSerialPort port;
        QVERIFY(openPort(port, sim.devicePath()));

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(exchange(port, ":RP:RT", 11), QByteArray("+0000000200"));
        // The clock counts whole milliseconds, hence 79 for a delay of 80. There is no upper
        // limit, as a busy machine may take longer.
        QVERIFY2(clock.elapsed() >= 79, qPrintable(QString::number(clock.elapsed())));
    }

    // Also what was written just before the question: a test checks the
    // bytes right after the code under test sent them.
    void recordShowsExactlyTheBytesReceived()
    {
        SimController sim;
        QVERIFY(sim.isRunning());
        QSerialPort port;
        QVERIFY(openPort(port, sim.devicePath()));

        // The length is given because the bytes hold a zero, where a plain C string would end. The
        // record must keep this and the other bytes that belong to no command.
        const QByteArray first("#\x06:RP\xff\x00:CC1", 11);
        send(port, first);
        QCOMPARE(sim.received(), first);
        QCOMPARE(receive(port, 8), QByteArray("S+000000"));

        sim.clearReceived();
        QCOMPARE(sim.received(), QByteArray());
        // Long enough to be still under way on a loaded machine.
        send(port, ":F109999#");
        QCOMPARE(sim.received(), QByteArray(":F109999#"));
        QVERIFY(sim.state().value("remaining").toInt() > 0);
    }

    // The port vanishes, and a new one takes its place under the same link.
    void closeAndReopen()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath("focuser");
        // A link to nowhere, as an earlier run might leave behind, must not keep the simulator
        // from setting its own.
        QVERIFY(QFile::link("/dev/pts/nonexistent", link));

        SimController sim(2, {"--link", link});
        QVERIFY(sim.isRunning());
        const QString first = sim.devicePath();
        QCOMPARE(QFileInfo(link).symLinkTarget(), first);

        QSerialPort port;
        QVERIFY(openPort(port, link));
        QCOMPARE(exchange(port, ":RP", 7), QByteArray("+000000"));

        sim.closePort();
        send(port, ":RP");
        // Nothing is expected, so the wait always runs its full length; 200 ms keeps it short.
        QCOMPARE(receive(port, 7, 200), QByteArray());
        QVERIFY(!QFileInfo::exists(first));
        // isSymLink() looks at the link itself, so a link left dangling would be noticed too.
        QVERIFY(!QFileInfo(link).isSymLink());
        port.close();
        QVERIFY(!openPort(port, link));

        // The new path is not compared with the first, since the system may hand out the same
        // number again.
        const QString second = sim.reopenPort();
        QCOMPARE(sim.devicePath(), second);
        QCOMPARE(QFileInfo(link).symLinkTarget(), second);
        QVERIFY2(openPort(port, link), qPrintable(port.errorString()));
        QCOMPARE(exchange(port, "#\x06", 1), QByteArray("S"));
    }

    // The demo runs the simulator with stdin on /dev/null, tests close it:
    // neither ends it, and both signals end it cleanly.
    void outlivesItsControlInput_data()
    {
        // clang-format off
        QTest::addColumn<bool>("nullInput");
        QTest::addColumn<int>("signal");
        QTest::newRow("stdin closed, SIGTERM") << false << int(SIGTERM);
        QTest::newRow("stdin /dev/null, SIGINT") << true << int(SIGINT);
        // clang-format on
    }

    void outlivesItsControlInput()
    {
        QFETCH(bool, nullInput);
        QFETCH(int, signal);

        QTemporaryDir dir;
        const QString link = dir.filePath("focuser");
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (nullInput)
            process.setStandardInputFile(QProcess::nullDevice());
        process.start(KELTO_SIM_PATH, {"--model", "2", "--link", link});
        const QString path = readPathLine(process);
        QVERIFY(!path.isEmpty());
        if (!nullInput)
            process.closeWriteChannel();
        // Time for the simulator to notice the end of its input and, if it took that as a reason
        // to quit, to do so.
        QThread::msleep(100);

        QCOMPARE(process.state(), QProcess::Running);
        QSerialPort port;
        QVERIFY(openPort(port, link));
        QCOMPARE(exchange(port, "#\x06", 1), QByteArray("S"));
        port.close();

        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(5000));
        // A process killed by the signal itself would count as crashed, so a normal exit shows
        // that the simulator handled it.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    // A refused or unknown control line still gets its one answer, so the
    // next answer belongs to the next line.
    void everyControlLineGetsOneAnswer()
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(KELTO_SIM_PATH, {"--model", "2"});
        QVERIFY(!readPathLine(process).isEmpty());

        // Eight lines, the empty second one included: six to be refused, then a set and a read.
        // Slots run from 0 to 4, so slot 7 is refused.
        process.write("bogus\n\nsilent maybe\ndelay -1\nslot 7 1\ncomp deltat\nposition 12\nposition\n");
        QStringList answers;
        const QDeadlineTimer deadline(5000);
        // One arrival can bring several lines, so the inner loop takes all that are complete
        // before waiting again.
        while (answers.size() < 8 && !deadline.hasExpired()) {
            if (!process.canReadLine())
                process.waitForReadyRead(100);
            while (process.canReadLine())
                answers << QString::fromLocal8Bit(process.readLine()).trimmed();
        }
        QCOMPARE(answers.size(), 8);
        for (int i = 0; i < 6; ++i)
            QVERIFY2(answers.at(i).startsWith("error "), qPrintable(answers.at(i)));
        QCOMPARE(answers.at(6), QStringLiteral("ok"));
        QCOMPARE(answers.at(7), QStringLiteral("ok 12"));
        process.terminate();
        QVERIFY(process.waitForFinished(5000));
    }

    // Tests drive the simulator from timers that fire inside the driver's
    // pauses.
    void fixtureWorksInsideANestedEventLoop()
    {
        SimController sim;
        QVERIFY(sim.isRunning());
        QEventLoop loop;
        // A value the callback cannot leave behind if it works, so a timer that never got through
        // is told apart.
        qint32 seen = -1;
        QTimer::singleShot(5, &loop, [&] {
            sim.setPosition(321);
            seen = sim.position();
            loop.quit();
        });
        loop.exec();
        QCOMPARE(seen, 321);
    }
};

QTEST_GUILESS_MAIN(tst_Simulator)
#include "tst_Simulator.moc"
