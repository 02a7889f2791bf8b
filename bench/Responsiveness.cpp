// SPDX-License-Identifier: GPL-3.0-or-later
// How long another client waits for a read that needs no device exchange
// while the driver is busy with one client's request or with the device,
// and the CPU the driver uses while it sits idle.
//
//   kelto-bench-responsiveness [--speed F] [--move-steps N] [--idle-seconds S] [--gap-ms MS]
//
// The driver runs as its own program against the controller simulator.
// Client 1 does the work: a connect, a move, TempComp on and off; the
// device going silent is switched on through the simulator's control
// channel.  Meanwhile client 2, on a thread and a blocking socket of its
// own, reads `position` one request after the other and keeps every
// answer's time, error answers (NotConnected while the link is down)
// included: an error that comes at once is as good an answer here as a
// value.

#include "DriverOnSim.h"
#include "Latencies.h"
#include "support/BlockingAlpacaClient.h"
#include "support/ProcStats.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace kelto;
using namespace kelto::bench;
using test::CpuShare;
using test::cpuShareOver;
using test::printCpu;
using namespace std::chrono_literals;

namespace {

constexpr const char *Bench = "kelto-bench-responsiveness";
constexpr quint32 WorkerId = 1;
constexpr quint32 ReaderId = 2;
// A read that needs no device exchange should come within this.
constexpr double ReadGoalMs = 5;

struct ReadSeries {
    std::vector<double> ms;
    long errors = 0;     // answered, with an ErrorNumber or an HTTP error
    long unanswered = 0; // nothing within the client's timeout
};

// Client 2 reads `position` back to back from before `work` starts until it
// has returned; the series holds every answer.  The reader's connection is
// made before work starts, so no read is timed with a TCP connect in it.
ReadSeries readWhile(quint16 port, int gapMs, const std::function<bool()> &work, bool &done)
{
    ReadSeries series;
    std::atomic<bool> ready{false};
    std::atomic<bool> stop{false};
    const std::unique_ptr<QThread> reader(QThread::create([&] {
        BlockingAlpacaClient client(port, ReaderId);
        client.get("connected");
        ready = true;
        while (!stop.load()) {
            const AlpacaReply r = client.get("position");
            if (r.status == 0)
                ++series.unanswered;
            else
                series.ms.push_back(r.ms);
            if (!r.ok())
                ++series.errors;
            if (gapMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        }
    }));
    reader->start();
    while (!ready.load())
        std::this_thread::sleep_for(1ms);
    done = work();
    stop = true;
    reader->wait();
    return series;
}

void append(ReadSeries &to, const ReadSeries &from)
{
    to.ms.insert(to.ms.end(), from.ms.begin(), from.ms.end());
    to.errors += from.errors;
    to.unanswered += from.unanswered;
}

// Reads member every 20 ms until it reads False; false when it still read
// otherwise after timeoutMs.
bool waitUntilFalse(BlockingAlpacaClient &client, const QByteArray &member, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const AlpacaReply r = client.get(member);
        if (r.ok() && !r.value().toBool())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Times one call; its result says whether it did what it was asked.
bool timed(double &ms, const std::function<bool()> &call)
{
    QElapsedTimer clock;
    clock.start();
    const bool good = call();
    ms = double(clock.nsecsElapsed()) / 1e6;
    return good;
}

void printReads(const char *situation, const ReadSeries &s)
{
    const LatencySummary summary = summarize(s.ms);
    char goal[32];
    std::snprintf(goal, sizeof goal, "goal p99 <= %g ms", ReadGoalMs);
    printSummary(situation, summary, goal);
    double slowMs = 0;
    long slow = 0;
    for (const double ms : s.ms) {
        if (ms > ReadGoalMs) {
            ++slow;
            slowMs += ms;
        }
    }
    // Back to back, a long wait is one answer among many quick ones: how
    // much of the span went on waits over the goal tells what p99 cannot.
    std::printf("%-34s %ld over %g ms (%.0f ms in all), %ld errors, %ld unanswered\n", "", slow, ReadGoalMs, slowMs,
                s.errors, s.unanswered);
}

void printMs(const char *what, double ms, const char *goal = nullptr)
{
    std::printf("%-34s %10.1f ms%s%s\n", what, ms, goal ? "   " : "", goal ? goal : "");
}

int failed(const char *what, DriverProcess &driver)
{
    driver.drain();
    std::fprintf(stderr, "%s: %s:\n%s\n", Bench, what, driver.output().constData());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption speed("speed", "Simulator speed-up.", "F", "20");
    const QCommandLineOption moveSteps("move-steps", "Length of the measured move.", "N", "3000");
    const QCommandLineOption idleSeconds("idle-seconds", "Length of each CPU measurement.", "S", "10");
    const QCommandLineOption gap("gap-ms", "Pause between the reading client's requests.", "MS", "1");
    parser.addOptions({speed, moveSteps, idleSeconds, gap});
    parser.process(app);
    const double speedUp = parser.value(speed).toDouble();
    const int steps = std::max(1, parser.value(moveSteps).toInt());
    const int idleMs = std::max(1, parser.value(idleSeconds).toInt()) * 1000;
    const int gapMs = std::max(0, parser.value(gap).toInt());

    // The simulator has a temperature sensor unless told otherwise.
    DriverOnSim rig(parser.value(speed));
    if (!rig.start(Bench))
        return 1;
    test::SimController &sim = rig.sim;
    DriverProcess &driver = rig.driver;
    const quint16 port = driver.port();
    BlockingAlpacaClient worker(port, WorkerId, 10000);

    // Past start-up's own work before the quiet span.
    std::this_thread::sleep_for(1s);
    const CpuShare idleOffline = cpuShareOver(driver.pid(), idleMs);

    bool done = false;
    double connectMs = 0;
    const ReadSeries duringConnect = readWhile(
        port, gapMs, [&] { return timed(connectMs, [&] { return worker.put("connected", "Connected=true").ok(); }); },
        done);
    if (!done || !worker.get("connected").value().toBool())
        return failed("the driver did not connect", driver);
    if (!BlockingAlpacaClient(port, ReaderId).put("connected", "Connected=true").ok())
        return failed("the reading client could not connect", driver);
    // Past the first full poll round (position and temperature once a second).
    std::this_thread::sleep_for(2s);
    const double stepMs = sim.state().value("steptime").toDouble() / speedUp;
    const CpuShare idleConnected = cpuShareOver(driver.pid(), idleMs);

    const qint32 target = rig.targetFrom(sim.position(), steps);
    double moveMs = 0;
    const ReadSeries duringMove = readWhile(
        port, gapMs,
        [&] {
            return timed(moveMs, [&] {
                return worker.put("move", "Position=" + QByteArray::number(target)).ok() &&
                       waitUntilFalse(worker, "ismoving", 60000);
            });
        },
        done);
    if (!done)
        return failed("the move was refused or did not end", driver);

    // Switching either way also asks for a fresh temperature average once the
    // device has settled (1.1 s), which the setter need not wait for: the
    // reads go on until that reading has been taken too.
    double compOnMs = 0, compOffMs = 0;
    const auto switchComp = [&](double &ms, const QByteArray &form) {
        return readWhile(
            port, gapMs,
            [&] {
                const bool good = timed(ms, [&] { return worker.put("tempcomp", form).ok(); });
                std::this_thread::sleep_for(2s);
                return good;
            },
            done);
    };
    ReadSeries duringComp = switchComp(compOnMs, "TempComp=true");
    if (!done || !worker.get("tempcomp").value().toBool())
        return failed("TempComp could not be turned on", driver);
    append(duringComp, switchComp(compOffMs, "TempComp=false"));
    if (!done || worker.get("tempcomp").value().toBool())
        return failed("TempComp could not be turned off", driver);

    // The device stops answering: the driver's next exchange waits out its
    // receive timeout and then gives the link up.
    double lostMs = 0;
    const ReadSeries duringTimeout = readWhile(
        port, gapMs,
        [&] {
            std::this_thread::sleep_for(100ms);
            sim.setSilent(true);
            const bool lost = timed(lostMs, [&] { return waitUntilFalse(worker, "connected", 20000); });
            std::this_thread::sleep_for(500ms);
            return lost;
        },
        done);
    sim.setSilent(false);
    if (!done)
        return failed("the driver still read connected 20 s after the device went silent", driver);
    const bool clean = driver.stop();

    std::printf("%s: simulator speed-up %g (%.2f ms a step), client %u reads position back to back "
                "(%d ms between answer and next request)\n",
                Bench, speedUp, stepMs, ReaderId, gapMs);
    printReads("position, during a connect", duringConnect);
    printReads("position, during a move", duringMove);
    printReads("position, during a TempComp change", duringComp);
    printReads("position, during a device timeout", duringTimeout);
    printMs("connect (PUT connected)", connectMs);
    char moveWhat[48];
    std::snprintf(moveWhat, sizeof moveWhat, "move of %d steps, to ismoving False", steps);
    printMs(moveWhat, moveMs);
    printMs("PUT tempcomp=true", compOnMs, "goal <= 1000 ms");
    printMs("PUT tempcomp=false", compOffMs, "goal <= 1000 ms");
    printMs("silent device to not connected", lostMs);
    printCpu("CPU, not connected and idle", idleOffline);
    printCpu("CPU, connected and idle", idleConnected, "goal <= 0.3 %");
    if (!clean)
        std::printf("the driver did not end cleanly:\n%s\n", driver.output().constData());
    return 0;
}
