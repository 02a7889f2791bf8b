// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the driver's thread keeps time: how soon a Halt stills the motor,
// how long a call waits behind other clients' calls and behind a
// compensation switch, how long the spacing after a move lasts, and what a
// read answered from the state board costs.
//
//   kelto-bench-driver-thread [--speed F] [--trials N] [--readers N] [--clients N]
//                             [--toggle-seconds S] [--switches N] [--reads N]
//
// The driver runs as its own program against the controller simulator; the
// benchmark talks to it over HTTP on loopback only and watches the motor
// through the simulator's control channel.  Every figure is printed beside
// its goal.

#include "DriverOnSim.h"
#include "HaltWatch.h"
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
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace kelto;
using namespace kelto::bench;
using namespace std::chrono_literals;

namespace {

constexpr const char *Bench = "kelto-bench-driver-thread";
constexpr quint32 MoverId = 1;
constexpr quint32 ProbeId = 2;
constexpr quint32 ReaderIds = 100;
constexpr quint32 TogglerIds = 200;
// The move's poll of the device between two commands, as the driver makes
// it: Pause 5, ":RP" (10 ms to its reply), Pause 5, "S" (5 ms), each reply
// followed by a 2 ms look for stray bytes.
constexpr double RoundMs = 5 + 12 + 5 + 7;
// One device exchange at its longest in that round (":RP").
constexpr double ExchangeMs = 12;

double msSince(const QElapsedTimer &clock) { return double(clock.nsecsElapsed()) / 1e6; }

// Threads that each run `body(index, stop)` until told to stop.
class Crowd {
public:
    Crowd(int n, const std::function<void(int, const std::atomic<bool> &)> &body)
    {
        for (int i = 0; i < n; ++i)
            m_threads.emplace_back(QThread::create([this, i, body] { body(i, m_stop); }));
        for (const auto &t : m_threads)
            t->start();
    }
    ~Crowd() { stop(); }
    void stop()
    {
        m_stop = true;
        for (const auto &t : m_threads)
            t->wait();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::unique_ptr<QThread>> m_threads;
};

// Clients reading `position` back to back, 1 ms between an answer and the
// next request, each on a connection of its own made beforehand.
std::unique_ptr<Crowd> readers(quint16 port, int n)
{
    std::atomic<int> ready{0};
    auto crowd = std::make_unique<Crowd>(n, [port, &ready](int i, const std::atomic<bool> &stop) {
        BlockingAlpacaClient client(port, ReaderIds + quint32(i));
        client.put("connected", "Connected=true");
        ++ready;
        while (!stop.load()) {
            client.get("position");
            std::this_thread::sleep_for(1ms);
        }
    });
    while (ready.load() < n)
        std::this_thread::sleep_for(1ms);
    return crowd;
}

struct HaltTrial {
    double stillMs = -1;   // halt sent -> the last look that found the motor moving
    double spacingMs = -1; // motor still -> ismoving False
};

// One move of `steps`, halted after a random wait while the motor runs.
HaltTrial haltTrial(DriverOnSim &rig, BlockingAlpacaClient &mover, int steps, std::mt19937 &random)
{
    HaltTrial trial;
    test::SimController &sim = rig.sim;
    const qint32 target = rig.targetFrom(sim.position(), steps);
    if (!mover.put("move", "Position=" + QByteArray::number(target)).ok())
        return trial;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(150, 1500)(random)));
    if (!sim.moving())
        return trial;

    QElapsedTimer clock;
    clock.start();
    if (!mover.put("halt").ok())
        return trial;
    // Looks closer together than the other benchmarks': the goal is a few
    // milliseconds.
    const HaltOutcome halt = watchHalt(sim, clock, 3000, std::chrono::microseconds(500));
    if (!halt.stopped)
        return trial;
    const double stillSince = halt.stopMs;
    trial.stillMs = stillSince;
    while (msSince(clock) < 10000) {
        const AlpacaReply r = mover.get("ismoving");
        if (r.ok() && !r.value().toBool()) {
            trial.spacingMs = msSince(clock) - stillSince;
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    return trial;
}

struct HaltSeries {
    std::vector<double> still, spacing;
    int failedTrials = 0;
};

HaltSeries haltSeries(DriverOnSim &rig, BlockingAlpacaClient &mover, int trials, std::mt19937 &random)
{
    HaltSeries series;
    for (int i = 0; i < trials; ++i) {
        // Every other move is one command of 900 steps, halted in the wait
        // for its end; the others are halted between their commands.
        const HaltTrial t = haltTrial(rig, mover, i % 2 ? 900 : 3000, random);
        if (t.stillMs < 0 || t.spacingMs < 0) {
            ++series.failedTrials;
            // Whatever the trial left running comes to rest first.
            mover.put("halt");
            std::this_thread::sleep_for(3s);
            continue;
        }
        series.still.push_back(t.stillMs);
        series.spacing.push_back(t.spacingMs);
    }
    return series;
}

void printHalts(const char *name, const HaltSeries &s, double floorMs)
{
    const LatencySummary h = summarize(s.still);
    char goal[96];
    std::snprintf(goal, sizeof goal, "goal p50 <= %.1f ms (2 x floor), max <= %.1f ms (floor + a round)", 2 * floorMs,
                  floorMs + RoundMs);
    printSummary(name, h, goal);
    if (s.failedTrials > 0)
        std::printf("%-34s %d trials failed\n", "", s.failedTrials);
}

// Every call's time while `n` clients switch TempComp on and off back to
// back for `seconds`, and a further client calls `maxstep` every 50 ms: the
// switching clients' own calls and the probe's.
std::vector<double> waitsDuringToggling(quint16 port, int n, int seconds)
{
    std::mutex mutex;
    std::vector<double> waits;
    const auto keep = [&](const AlpacaReply &r) {
        if (r.status == 0)
            return;
        const std::lock_guard lock(mutex);
        waits.push_back(r.ms);
    };
    std::atomic<int> ready{0};
    Crowd togglers(n, [&](int i, const std::atomic<bool> &stop) {
        BlockingAlpacaClient client(port, TogglerIds + quint32(i), 300000);
        client.put("connected", "Connected=true");
        ++ready;
        bool on = true;
        while (!stop.load()) {
            keep(client.put("tempcomp", on ? "TempComp=true" : "TempComp=false"));
            on = !on;
        }
        client.put("tempcomp", "TempComp=false");
    });
    while (ready.load() < n)
        std::this_thread::sleep_for(1ms);
    BlockingAlpacaClient probe(port, ProbeId, 300000);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
        keep(probe.get("maxstep"));
        std::this_thread::sleep_for(50ms);
    }
    togglers.stop();
    return waits;
}

struct SwitchFigures {
    std::vector<double> switchMs; // the PUT tempcomp=true itself
    std::vector<double> afterMs;  // another client's call sent 1 ms after it
    int failedTrials = 0;
};

// While a move runs (so that the switch comes while the driver's thread is
// busy with the device), client 1 switches TempComp on, and 1 ms after its
// request went out client 2 calls `maxstep`.  The move is halted after,
// and the compensation switched off again once it has ended.
SwitchFigures callsAfterSwitches(DriverOnSim &rig, BlockingAlpacaClient &switcher, int switches, std::mt19937 &random)
{
    SwitchFigures f;
    const quint16 port = rig.driver.port();
    for (int i = 0; i < switches; ++i) {
        const qint32 target = rig.targetFrom(rig.sim.position(), 3000);
        if (!switcher.put("move", "Position=" + QByteArray::number(target)).ok()) {
            ++f.failedTrials;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(100, 600)(random)));
        std::atomic<bool> sent{false};
        double afterMs = -1;
        const std::unique_ptr<QThread> other(QThread::create([&] {
            BlockingAlpacaClient probe(port, ProbeId, 300000);
            probe.get("position");
            while (!sent.load())
                std::this_thread::yield();
            std::this_thread::sleep_for(1ms);
            const AlpacaReply r = probe.get("maxstep");
            if (r.status != 0)
                afterMs = r.ms;
        }));
        other->start();
        std::this_thread::sleep_for(20ms);
        sent = true;
        const AlpacaReply r = switcher.put("tempcomp", "TempComp=true");
        other->wait();
        if (r.ok() && afterMs >= 0) {
            f.switchMs.push_back(r.ms);
            f.afterMs.push_back(afterMs);
        } else {
            ++f.failedTrials;
        }
        switcher.put("halt");
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            const AlpacaReply moving = switcher.get("ismoving");
            if (moving.ok() && !moving.value().toBool())
                break;
            std::this_thread::sleep_for(20ms);
        }
        switcher.put("tempcomp", "TempComp=false");
        std::this_thread::sleep_for(1500ms);
    }
    return f;
}

// The median of 20 answers to `call`, 20 ms apart, the driver idle.
double idleMedian(const std::function<AlpacaReply()> &call)
{
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
        const AlpacaReply r = call();
        if (r.ok())
            ms.push_back(r.ms);
        std::this_thread::sleep_for(20ms);
    }
    return summarize(ms).p50;
}

// The driver's own thread (the program's main thread) has the process's id.
double driverThreadCpu(qint64 pid) { return test::threadCpuSeconds(pid, pid); }

struct ReadCost {
    double processUs = 0;
    double driverThreadUs = 0;
    double idleDriverThreadUs = 0; // the driver's thread over the same span, no reads
    long reads = 0;
};

ReadCost costPerRead(quint16 port, qint64 pid, long reads)
{
    ReadCost c;
    BlockingAlpacaClient client(port, ProbeId);
    client.get("position");
    const double cpu0 = test::cpuSeconds(pid), thread0 = driverThreadCpu(pid);
    QElapsedTimer clock;
    clock.start();
    for (long i = 0; i < reads; ++i)
        if (client.get("position").status == 200)
            ++c.reads;
    const double spanS = msSince(clock) / 1000;
    const double cpu = test::cpuSeconds(pid) - cpu0, thread = driverThreadCpu(pid) - thread0;
    const double idle0 = driverThreadCpu(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(qint64(spanS * 1000)));
    const double idle = driverThreadCpu(pid) - idle0;
    if (c.reads > 0) {
        c.processUs = cpu / double(c.reads) * 1e6;
        c.driverThreadUs = thread / double(c.reads) * 1e6;
        c.idleDriverThreadUs = idle / double(c.reads) * 1e6;
    }
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption speed("speed", "Simulator speed-up.", "F", "20");
    const QCommandLineOption trials("trials", "Halts per series.", "N", "30");
    const QCommandLineOption readerCount("readers", "Reading clients during the second halt series.", "N", "8");
    const QCommandLineOption clientCount("clients", "Clients switching TempComp back to back.", "N", "16");
    const QCommandLineOption toggleSeconds("toggle-seconds", "Length of the switching.", "S", "15");
    const QCommandLineOption switches("switches", "TempComp switches during a move, each followed by a call.", "N",
                                      "10");
    const QCommandLineOption readCount("reads", "Reads for the cost of a read.", "N", "20000");
    parser.addOptions({speed, trials, readerCount, clientCount, toggleSeconds, switches, readCount});
    parser.process(app);
    const double speedUp = parser.value(speed).toDouble();
    const int n = std::max(1, parser.value(trials).toInt());
    std::mt19937 random(28);

    DriverOnSim rig(parser.value(speed));
    if (!rig.start(Bench))
        return 1;
    DriverProcess &driver = rig.driver;
    const quint16 port = driver.port();
    BlockingAlpacaClient mover(port, MoverId, 300000);
    if (!driver.connectOrReport(mover, Bench))
        return 1;
    std::this_thread::sleep_for(2s);
    const double stepMs = rig.sim.state().value("steptime").toDouble() / speedUp;
    const double spacingNominalMs = storedSetting(rig.config.path(), "SGPMove2Delay").toInt() * 10.0;

    // The floor of a halt: its own way to the driver's thread and back (a
    // Halt while nothing moves), and the motor's last step.
    const double floorMs = idleMedian([&] { return mover.put("halt"); }) + stepMs;
    // What a call costs by itself, the driver's thread idle: the calls
    // ahead of another one each add about this.
    const double callMs = idleMedian([&] { return mover.get("maxstep"); });

    const HaltSeries quiet = haltSeries(rig, mover, n, random);
    HaltSeries loaded;
    {
        const auto crowd = readers(port, std::max(0, parser.value(readerCount).toInt()));
        loaded = haltSeries(rig, mover, n, random);
    }

    const std::vector<double> toggling =
        waitsDuringToggling(port, std::max(1, parser.value(clientCount).toInt()), parser.value(toggleSeconds).toInt());
    std::this_thread::sleep_for(2s);
    const SwitchFigures afterSwitch =
        callsAfterSwitches(rig, mover, std::max(1, parser.value(switches).toInt()), random);
    const ReadCost cost = costPerRead(port, driver.pid(), std::max(1L, parser.value(readCount).toLong()));
    const bool clean = driver.stop();

    std::printf("%s: simulator speed-up %g (%.2f ms a step); floor of a halt %.2f ms (an idle halt's round trip "
                "%.2f ms + a step); one round of a move's poll %.0f ms\n",
                Bench, speedUp, stepMs, floorMs, floorMs - stepMs, RoundMs);
    printHalts("halt -> motor still, no load", quiet, floorMs);
    char loadedName[48];
    std::snprintf(loadedName, sizeof loadedName, "halt -> motor still, %s readers",
                  qPrintable(parser.value(readerCount)));
    printHalts(loadedName, loaded, floorMs);
    std::vector<double> spacing = quiet.spacing;
    spacing.insert(spacing.end(), loaded.spacing.begin(), loaded.spacing.end());
    // The final wait asks the status, then the position: a motor that stops
    // just after a status reply is found idle a round and a status exchange
    // later, and the wait ends after that round's position read.  The
    // countdown then ends at the first beat past its length.
    const double seeIdleMs = RoundMs + 5 + 7 + 5 + 12 + 5;
    char spacingGoal[128];
    std::snprintf(spacingGoal, sizeof spacingGoal,
                  "goal max <= %.0f ms + %.0f ms to see the motor idle + a beat = %.0f ms", spacingNominalMs, seeIdleMs,
                  spacingNominalMs + seeIdleMs + 10);
    printSummary("spacing: motor still -> !ismoving", summarize(spacing), spacingGoal);
    // A call waits for at most the calls ahead of it (one from each other
    // client) and one device exchange.
    const auto callGoal = [&](int callsAhead) {
        char text[128];
        std::snprintf(text, sizeof text, "goal max <= an exchange + %d calls ahead and its own = %.1f ms", callsAhead,
                      ExchangeMs + (callsAhead + 1) * callMs);
        return std::string(text);
    };
    const int togglerCount = std::max(1, parser.value(clientCount).toInt());
    std::printf("%-34s %.2f ms (p50 of 20, driver idle); an exchange at most %.0f ms\n", "a call by itself", callMs,
                ExchangeMs);
    char waitName[64];
    std::snprintf(waitName, sizeof waitName, "every call, %d clients switching", togglerCount);
    printSummary(waitName, summarize(toggling), callGoal(togglerCount).c_str());
    printSummary("PUT tempcomp=true during a move", summarize(afterSwitch.switchMs), callGoal(0).c_str());
    printSummary("a call 1 ms after it", summarize(afterSwitch.afterMs), callGoal(1).c_str());
    if (afterSwitch.failedTrials > 0)
        std::printf("%-34s %d trials failed\n", "", afterSwitch.failedTrials);
    std::printf("%-34s %ld reads: process %.1f us a read, driver's thread %.2f us a read (%.2f us idle)   "
                "goal: the driver's thread no busier than idle\n",
                "cost of a read (position)", cost.reads, cost.processUs, cost.driverThreadUs, cost.idleDriverThreadUs);
    if (!clean)
        std::printf("the driver did not end cleanly:\n%s\n", driver.output().constData());
    return 0;
}
