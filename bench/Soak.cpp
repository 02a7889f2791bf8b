// SPDX-License-Identifier: GPL-3.0-or-later
// Several network clients polling the focuser while another one moves and
// halts it back to back.
//
//   kelto-bench-soak [--seconds S] [--clients N] [--speed F] [--max-wait-ms MS]
//                    [--halt-bound-ms MS] [--seed N]
//
// The driver runs as its own program, as clients meet it, against the
// controller simulator; the benchmark only talks HTTP to it and watches the
// simulated motor through the simulator's control channel, which is how a
// halt is judged: the motor must have stopped within the bound after the
// halt was answered, short of the move's target.

#include "DriverOnSim.h"
#include "HaltWatch.h"
#include "Latencies.h"
#include "support/BlockingAlpacaClient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace kelto;
using namespace kelto::bench;
using namespace std::chrono_literals;

namespace {

struct PollerRecord {
    std::vector<double> ms;
    long served = 0;
    long errors = 0;
    long unanswered = 0;
};

// One client at 10 Hz: a position and an ismoving read every 100 ms.
void poll(quint16 port, quint32 clientId, const std::atomic<bool> &stop, PollerRecord &record)
{
    BlockingAlpacaClient client(port, clientId);
    const auto count = [&](const AlpacaReply &r) {
        if (r.status == 0) {
            ++record.unanswered;
            ++record.errors;
            return;
        }
        ++record.served;
        record.ms.push_back(r.ms);
        if (!r.ok())
            ++record.errors;
    };
    count(client.put("connected", "Connected=true"));
    auto next = std::chrono::steady_clock::now();
    while (!stop.load()) {
        count(client.get("position"));
        count(client.get("ismoving"));
        next += 100ms;
        const auto now = std::chrono::steady_clock::now();
        // A client that fell behind carries on from now rather than
        // catching up in a burst.
        if (next < now)
            next = now;
        std::this_thread::sleep_until(next);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption seconds("seconds", "Length of the run.", "S", "60");
    const QCommandLineOption clients("clients", "Polling clients.", "N", "4");
    const QCommandLineOption speed("speed", "Simulator speed-up.", "F", "20");
    const QCommandLineOption maxWait("max-wait-ms", "Longest wait between move and halt.", "MS", "1000");
    const QCommandLineOption haltBound("halt-bound-ms", "A halt is missed when the motor still runs after this.", "MS",
                                       "500");
    const QCommandLineOption seed("seed", "Seed of the random waits and targets.", "N", "1");
    parser.addOptions({seconds, clients, speed, maxWait, haltBound, seed});
    parser.process(app);
    const int runMs = parser.value(seconds).toInt() * 1000;
    const int pollers = std::max(0, parser.value(clients).toInt());
    const double speedUp = parser.value(speed).toDouble();
    const int maxWaitMs = std::max(20, parser.value(maxWait).toInt());
    const int boundMs = parser.value(haltBound).toInt();

    DriverOnSim rig(parser.value(speed));
    if (!rig.start("kelto-bench-soak"))
        return 1;
    test::SimController &sim = rig.sim;
    DriverProcess &driver = rig.driver;

    BlockingAlpacaClient control(driver.port(), 1, 10000);
    if (!driver.connectOrReport(control, "kelto-bench-soak"))
        return 1;
    // The first ticks send the hand box's step rate; moves are sized by it.
    std::this_thread::sleep_for(500ms);
    const double stepMs = sim.state().value("steptime").toDouble() / speedUp;
    // Long enough that no halt comes after the motor has arrived.
    const int minSteps = std::clamp(int((maxWaitMs + 1000) / stepMs), 10, rig.maxStep / 3);

    std::atomic<bool> stop{false};
    std::vector<PollerRecord> records(pollers);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < pollers; ++i) {
        threads.emplace_back(
            QThread::create(poll, driver.port(), quint32(101 + i), std::cref(stop), std::ref(records[i])));
        threads.back()->start();
    }

    std::mt19937 random(parser.value(seed).toUInt());
    long controlServed = 0, controlErrors = 0, moves = 0, halts = 0, missed = 0, notEnded = 0;
    std::vector<double> controlMs, haltToStopMs, haltToEndMs;
    const auto count = [&](const AlpacaReply &r) {
        if (r.status != 0) {
            ++controlServed;
            controlMs.push_back(r.ms);
        }
        if (!r.ok())
            ++controlErrors;
        return r;
    };

    QElapsedTimer run;
    run.start();
    while (run.elapsed() < runMs) {
        const qint32 from = sim.position();
        const int distance = std::uniform_int_distribution<int>(minSteps, 2 * minSteps)(random);
        const qint32 target = rig.targetFrom(from, distance);
        const bool up = target > from;
        if (!count(control.put("move", "Position=" + QByteArray::number(target))).ok())
            break;
        ++moves;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(20, maxWaitMs)(random)));

        QElapsedTimer sinceHalt;
        sinceHalt.start();
        count(control.put("halt"));
        ++halts;
        const HaltOutcome halt = watchHalt(sim, sinceHalt, boundMs);
        const bool shortOfTarget = up ? halt.position < target : halt.position > target;
        if (!halt.stopped || !shortOfTarget) {
            ++missed;
            std::printf("missed halt: move %d -> %d, motor at %d, last motion %.1f ms after the halt\n", from, target,
                        halt.position, halt.stopMs);
        }
        haltToStopMs.push_back(halt.stopMs);

        // Clients wait for ismoving to turn false before their next move.
        bool ended = false;
        while (sinceHalt.elapsed() < 30000) {
            const AlpacaReply r = count(control.get("ismoving"));
            if (r.ok() && !r.value().toBool()) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        haltToEndMs.push_back(double(sinceHalt.nsecsElapsed()) / 1e6);
        if (!ended) {
            ++notEnded;
            break;
        }
        driver.drain();
    }
    const double runSeconds = double(run.elapsed()) / 1000;

    stop = true;
    for (auto &t : threads)
        t->wait();

    std::vector<double> pollMs;
    long pollServed = 0, pollErrors = 0, pollUnanswered = 0;
    for (const PollerRecord &r : records) {
        pollMs.insert(pollMs.end(), r.ms.begin(), r.ms.end());
        pollServed += r.served;
        pollErrors += r.errors;
        pollUnanswered += r.unanswered;
    }

    count(control.put("connected", "Connected=false"));
    const bool clean = driver.stop();

    std::printf("kelto-bench-soak: %d polling clients at 10 Hz, %.1f s, simulator speed-up %g (%.2f ms a step), "
                "moves of %d to %d steps\n",
                pollers, runSeconds, speedUp, stepMs, minSteps, 2 * minSteps);
    std::printf("%-34s %ld (%.0f a second)\n", "requests served", pollServed + controlServed,
                double(pollServed + controlServed) / runSeconds);
    std::printf("%-34s %ld (%ld unanswered)\n", "errors, polling clients", pollErrors, pollUnanswered);
    std::printf("%-34s %ld\n", "errors, moving client", controlErrors);
    printSummary("latency, polling clients", summarize(pollMs));
    // Clients are told to expect a read within 0.1 s.
    std::printf("%-34s %ld\n", "polling reads over 100 ms",
                long(std::count_if(pollMs.begin(), pollMs.end(), [](double ms) { return ms > 100; })));
    printSummary("latency, moving client", summarize(controlMs));
    std::printf("%-34s %ld\n", "moves", moves);
    std::printf("%-34s %ld\n", "halts", halts);
    std::printf("%-34s %ld\n", "missed halts", missed);
    printSummary("halt -> motor still", summarize(haltToStopMs));
    printSummary("halt -> ismoving false", summarize(haltToEndMs));
    if (notEnded)
        std::printf("ismoving stayed true for 30 s after a halt: run stopped\n");
    if (!clean)
        std::printf("the driver did not end cleanly:\n%s\n", driver.output().constData());
    return missed == 0 && notEnded == 0 && pollErrors == 0 && controlErrors == 0 ? 0 : 1;
}
