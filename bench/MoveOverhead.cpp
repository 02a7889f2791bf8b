// SPDX-License-Identifier: GPL-3.0-or-later
// What a client move costs beyond the motor's own travel.
//
//   kelto-bench-move [--speed F] [--repeats N] [--sizes 10,100,...]
//
// The driver runs as its own program against the controller simulator.  A
// client sends `move` and reads `ismoving` every millisecond until it turns
// False.  From that time the motor's travel (steps x step time / speed-up,
// the simulator's own motion model) and the spacing the driver keeps after
// every client move (SGPMove2Delay ticks of 10 ms) are taken off; what is
// left is the driver's own overhead.  The simulator is asked between the
// reads, so the overhead is also split at the moment the motor stood at the
// target: before it (command chunks, idle waits, position reads) and after
// it (the spacing ticks beyond their nominal length, and the end of the move).

#include "DriverOnSim.h"
#include "Latencies.h"
#include "support/BlockingAlpacaClient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace kelto;
using namespace kelto::bench;
using namespace std::chrono_literals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption speed("speed", "Simulator speed-up.", "F", "20");
    const QCommandLineOption repeats("repeats", "Moves per size.", "N", "3");
    const QCommandLineOption sizes("sizes", "Move sizes in steps.", "LIST", "1,10,100,999,1000,3000");
    parser.addOptions({speed, repeats, sizes});
    parser.process(app);
    const double speedUp = parser.value(speed).toDouble();
    const int n = std::max(1, parser.value(repeats).toInt());
    std::vector<int> moveSizes;
    for (const QString &t : parser.value(sizes).split(','))
        moveSizes.push_back(t.toInt());

    DriverOnSim rig(parser.value(speed));
    if (!rig.start("kelto-bench-move"))
        return 1;
    test::SimController &sim = rig.sim;
    DriverProcess &driver = rig.driver;
    // Written by start-up when the store had none.
    const int spacingTicks = storedSetting(rig.config.path(), "SGPMove2Delay").toInt();
    const double spacingMs = spacingTicks * 10.0;

    BlockingAlpacaClient client(driver.port(), 1, 10000);
    if (!driver.connectOrReport(client, "kelto-bench-move"))
        return 1;
    std::this_thread::sleep_for(500ms);
    const double stepTime = sim.state().value("steptime").toDouble();
    const double stepMs = stepTime / speedUp;

    std::printf("kelto-bench-move: step time %g ms / speed-up %g = %.3f ms a step; spacing %d ticks = %.0f ms; "
                "%d moves per size\n",
                stepTime, speedUp, stepMs, spacingTicks, spacingMs, n);
    std::printf("%6s %10s %10s %12s %12s %12s %12s\n", "steps", "motion", "total p50", "overhead p50", "overhead max",
                "before stop", "after stop");

    int failures = 0;
    for (const int size : moveSizes) {
        std::vector<double> total, overhead, before, after;
        for (int r = 0; r < n; ++r) {
            const qint32 from = sim.position();
            const qint32 target = rig.targetFrom(from, size);
            QElapsedTimer clock;
            clock.start();
            if (!client.put("move", "Position=" + QByteArray::number(target)).ok()) {
                ++failures;
                break;
            }
            double arrivedMs = -1;
            double endMs = -1;
            while (clock.elapsed() < 60000) {
                if (arrivedMs < 0) {
                    const auto state = sim.state();
                    if (state.value("moving") == QLatin1String("0") && state.value("position").toInt() == target)
                        arrivedMs = double(clock.nsecsElapsed()) / 1e6;
                }
                const AlpacaReply reply = client.get("ismoving");
                if (reply.ok() && !reply.value().toBool()) {
                    endMs = double(clock.nsecsElapsed()) / 1e6;
                    break;
                }
                std::this_thread::sleep_for(1ms);
            }
            if (endMs < 0 || arrivedMs < 0) {
                std::printf("move %d -> %d: %s\n", from, target,
                            endMs < 0 ? "ismoving still true after 60 s" : "the motor never stood at the target");
                ++failures;
                continue;
            }
            const double motionMs = size * stepMs;
            total.push_back(endMs);
            overhead.push_back(endMs - motionMs - spacingMs);
            before.push_back(arrivedMs - motionMs);
            after.push_back(endMs - arrivedMs - spacingMs);
            driver.drain();
        }
        const LatencySummary o = summarize(overhead);
        std::printf("%6d %7.1f ms %7.1f ms %9.1f ms %9.1f ms %9.1f ms %9.1f ms\n", size, size * stepMs,
                    summarize(total).p50, o.p50, o.max, summarize(before).p50, summarize(after).p50);
    }

    client.put("connected", "Connected=false");
    driver.stop();
    return failures == 0 ? 0 : 1;
}
