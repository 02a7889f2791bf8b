// SPDX-License-Identifier: GPL-3.0-or-later
// More network clients than the driver serves at once: how much it still
// answers, how long its admitted clients wait, what the ones beyond its
// limits cost it, whether its memory comes back, and whether a Halt gets
// through while the crowd storms it.
//
//   kelto-bench-overload [--clients 1,8,64,256,1024] [--seconds 10] [--threads 4] [--retry-ms 0]
//                        [--halts 3] [--storm 256] [--driver-nofile SOFT[:HARD]]
//
// The driver runs as its own program against the controller simulator,
// connected; every client reads `position` on a keep-alive connection, the
// next request as soon as the answer is in.

#include "DriverOnSim.h"
#include "HaltWatch.h"
#include "Latencies.h"
#include "platform/OpenFileLimit.h"
#include "support/BlockingAlpacaClient.h"
#include "support/KeepAliveLoad.h"
#include "support/ProcStats.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace kelto;
using namespace kelto::bench;
using test::KeepAliveLoad;
using test::LoadFigures;
using test::LoadOptions;
using test::statusKiB;
using namespace std::chrono_literals;

namespace {

// Runs two phases against one driver process. The first takes the client counts in turn; each run
// puts a keep-alive load on the driver, reads its resident memory before, during and after, and
// adds a row, and the rows are then judged against the 8-client run. The second repeats a move, a
// storm and a Halt, watching the simulated motor. Both phases copy one base set of load options
// and change only the client count. Missed goals are printed and do not change the exit code.
constexpr const char *Bench = "kelto-bench-overload";
constexpr double GoodputShareGoal = 0.70;
constexpr double AdmittedP99GoalMs = 10;
constexpr double MemoryBackGoalMiB = 4;
constexpr int HaltBoundMs = 500;

double mib(qint64 kib) { return double(kib) / 1024; }

// Memory is kept in KiB and turned into MiB only when reported. The peak is the highest of the
// samples taken about every 100 ms, so a shorter spike can go unseen.
struct Row {
    int clients = 0;
    LoadFigures load;
    LatencySummary latency;
    qint64 rssBefore = 0;
    qint64 rssAfter = 0;
    qint64 rssPeak = 0;
};

// The driver has let the crowd go when a fresh client is answered at once
// and the connections it was closing have had their time.
void settle(quint16 port, int seconds)
{
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    BlockingAlpacaClient probe(port, 1, 2000);
    probe.get("connected");
}

Row scale(DriverProcess &driver, const LoadOptions &base, int clients, int seconds, int settleSeconds)
{
    Row row;
    row.clients = clients;
    row.rssBefore = statusKiB(driver.pid(), "VmRSS");
    LoadOptions options = base;
    options.clients = clients;
    KeepAliveLoad load(options);
    load.start();
    qint64 peak = 0;
    // The loop sets the length of the run: 10 s gives 100 samples, and the time each memory
    // reading takes comes on top. Rates therefore use the time reported by the load, not the
    // seconds asked for.
    for (int i = 0; i < seconds * 10; ++i) {
        std::this_thread::sleep_for(100ms);
        peak = std::max(peak, statusKiB(driver.pid(), "VmRSS"));
    }
    row.load = load.stop();
    row.rssPeak = peak;
    row.latency = summarize(row.load.ms);
    settle(driver.port(), settleSeconds);
    driver.drain();
    row.rssAfter = statusKiB(driver.pid(), "VmRSS");
    return row;
}

// When moved is false the run ended before the storm and the rest keeps its defaults. When
// answered is false, answerMs stays 0 and attempts tells how often the Halt was tried.
struct HaltRun {
    bool moved = false; // the move before the storm was taken
    bool answered = false;
    double answerMs = 0; // first attempt -> a 200 answer
    int attempts = 0;
    HaltOutcome motor;
    bool shortOfTarget = false;
};

// A move started before the storm, then a Halt on a fresh connection in
// its midst, sent again at once whenever it is refused (a user clicking
// Halt again), for up to 10 s.
HaltRun haltInAStorm(DriverOnSim &rig, const LoadOptions &base, int storm)
{
    HaltRun run;
    BlockingAlpacaClient mover(rig.driver.port(), 1);
    const qint32 from = rig.sim.position();
    // Half of maxStep, to leave the motor well short of the target when the Halt comes; a move
    // that had already ended would say nothing about the Halt.
    const qint32 target = rig.targetFrom(from, rig.maxStep / 2);
    // The driver may still be letting the last storm go.
    QElapsedTimer sinceMove;
    sinceMove.start();
    while (!(run.moved = mover.put("move", "Position=" + QByteArray::number(target)).ok())) {
        if (sinceMove.elapsed() > 30000)
            return run;
        std::this_thread::sleep_for(100ms);
    }
    // Waits about 1 s at most (200 x 5 ms) for the motor to be seen moving, then goes on either
    // way.
    for (int i = 0; i < 200 && !rig.sim.moving(); ++i)
        std::this_thread::sleep_for(5ms);

    LoadOptions options = base;
    options.clients = storm;
    KeepAliveLoad load(options);
    load.start();
    std::this_thread::sleep_for(1500ms);

    QElapsedTimer sinceHalt;
    // Not restarted between attempts, so answerMs includes the time lost on refused ones: two
    // refusals of 30 ms and an answer in 10 ms give about 70 ms.
    sinceHalt.start();
    while (sinceHalt.elapsed() < 10000) {
        BlockingAlpacaClient fresh(rig.driver.port(), 1, 2000);
        ++run.attempts;
        const AlpacaReply r = fresh.put("halt");
        if (r.ok()) {
            run.answered = true;
            run.answerMs = double(sinceHalt.nsecsElapsed()) / 1e6;
            break;
        }
    }
    // The answer time is added because sinceHalt runs from the first attempt: an answer after
    // 120.7 ms gives a bound of 120 + 500 = 620 ms.
    run.motor = watchHalt(rig.sim, sinceHalt, run.answered ? int(run.answerMs) + HaltBoundMs : 10000);
    // The comparison follows the direction of the move: from 6000 to 1000, a motor at 3000 is
    // short of the target. Standing exactly at it does not count.
    run.shortOfTarget = target > from ? run.motor.position < target : run.motor.position > target;
    // Stopped only after the motor has been watched, so the storm is not called off while the Halt
    // is being judged.
    load.stop();

    // The next run starts from a focuser at rest.
    mover.put("halt");
    // About 30 s of pauses at most (3000 x 10 ms). A failed reply does not count as standing
    // still, since ok() is checked before the value.
    for (int i = 0; i < 3000; ++i) {
        const AlpacaReply r = mover.get("ismoving");
        if (r.ok() && !r.value().toBool())
            break;
        std::this_thread::sleep_for(10ms);
    }
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption clientsOption("clients", "Numbers of clients, one run each.", "LIST", "1,8,64,256,1024");
    const QCommandLineOption secondsOption("seconds", "Length of each run.", "S", "10");
    const QCommandLineOption threadsOption("threads", "Threads the clients run on.", "N", "4");
    const QCommandLineOption retryOption("retry-ms", "A refused client connects again after this.", "MS", "0");
    const QCommandLineOption haltsOption("halts", "Halts sent during a storm.", "N", "3");
    const QCommandLineOption stormOption("storm", "Clients of the storm the halts are sent in.", "N", "256");
    const QCommandLineOption nofileOption("driver-nofile", "The driver's limits on open files (0: this process's).",
                                          "SOFT[:HARD]", "0");
    const QCommandLineOption settleOption("settle-seconds", "Wait after each run before memory is read.", "S", "6");
    parser.addOptions({clientsOption, secondsOption, threadsOption, retryOption, haltsOption, stormOption, nofileOption,
                       settleOption});
    parser.process(app);
    const int seconds = parser.value(secondsOption).toInt();
    const int settleSeconds = parser.value(settleOption).toInt();

    // A thousand clients, each a socket, and the driver (which inherits the
    // limit) holding its share of them.
    const long files = platform::raiseOpenFileLimit();

    DriverOnSim rig(QStringLiteral("20"));
    const QStringList nofile = parser.value(nofileOption).split(':');
    // Set before start(), which launches the process the limits are for. "1024:4096" gives both
    // limits; "1024" alone leaves the second at 0.
    rig.driver.setOpenFileLimits(nofile.value(0).toLong(), nofile.value(1).toLong());
    if (!rig.start(Bench))
        return 1;
    {
        BlockingAlpacaClient control(rig.driver.port(), 1, 10000);
        if (!rig.driver.connectOrReport(control, Bench))
            return 1;
    }
    std::this_thread::sleep_for(500ms);

    // The client count is left out here: scale() and haltInAStorm() each set it on their own copy.
    LoadOptions base;
    base.port = rig.driver.port();
    base.threads = parser.value(threadsOption).toInt();
    base.retryMs = parser.value(retryOption).toInt();

    std::printf("%s: %d s a run, clients on %d threads, a refused client connects again after %d ms; open files "
                "%ld here%s\n",
                Bench, seconds, base.threads, base.retryMs, files,
                nofile.value(0).toLong() > 0
                    ? qPrintable(QStringLiteral(", the driver started with %1").arg(parser.value(nofileOption)))
                    : "");
    std::printf("%7s %10s %9s %9s %9s %9s %9s %9s %8s %8s %8s %8s\n", "clients", "answers/s", "p50 ms", "p99 ms",
                "max ms", "served", "refused/s", "closed/s", "RSS MiB", "peak", "after", "grown");
    std::vector<Row> rows;
    for (const QString &n : parser.value(clientsOption).split(',')) {
        const Row r = scale(rig.driver, base, n.toInt(), seconds, settleSeconds);
        rows.push_back(r);
        const double s = r.load.seconds;
        std::printf("%7d %10.0f %9.3f %9.3f %9.1f %9d %9.0f %9.0f %8.1f %8.1f %8.1f %+8.1f\n", r.clients,
                    double(r.load.answers) / s, r.latency.p50, r.latency.p99, r.latency.max, r.load.clientsServed,
                    double(r.load.refusals) / s, double(r.load.closedUnder + r.load.failedConnects) / s,
                    mib(r.rssBefore), mib(r.rssPeak), mib(r.rssAfter), mib(r.rssAfter - r.rssBefore));
        // Shows each row as its run ends, even when stdout goes to a pipe or a file and is
        // buffered in blocks.
        std::fflush(stdout);
    }

    // Stays 0 when the list has no run with 8 clients. The goals are then skipped, as there is
    // nothing to compare with and the share would divide by zero.
    double eightClients = 0;
    for (const Row &r : rows)
        if (r.clients == 8)
            eightClients = double(r.load.answers) / r.load.seconds;
    if (eightClients > 0) {
        std::printf("\ngoals beyond the connection limit: goodput >= %.0f %% of 8 clients' (%.0f answers/s), "
                    "admitted p99 < %.0f ms, memory back within %.0f MiB\n",
                    GoodputShareGoal * 100, GoodputShareGoal * eightClients, AdmittedP99GoalMs, MemoryBackGoalMiB);
        for (const Row &r : rows) {
            // Runs of up to 64 clients are not judged; of the default list, 256 and 1024 are.
            if (r.clients <= 64)
                continue;
            const double goodput = double(r.load.answers) / r.load.seconds;
            const double grown = mib(r.rssAfter - r.rssBefore);
            // With 20000 answers/s from 8 clients, 15000 is 75 % and met. An empty series has a
            // p99 of 0, which would pass the latency goal, hence the test of n. Memory that shrank
            // counts as met.
            std::printf("%7d clients: goodput %.0f %% of 8 clients' %s, p99 %.3f ms %s, memory %+.1f MiB %s\n",
                        r.clients, goodput / eightClients * 100,
                        goodput >= GoodputShareGoal * eightClients ? "(met)" : "(MISSED)", r.latency.p99,
                        r.latency.n > 0 && r.latency.p99 < AdmittedP99GoalMs ? "(met)" : "(MISSED)", grown,
                        grown <= MemoryBackGoalMiB ? "(met)" : "(MISSED)");
        }
    }

    const int halts = parser.value(haltsOption).toInt();
    const int storm = parser.value(stormOption).toInt();
    if (halts > 0)
        std::printf("\nHalt on a fresh connection during a %d-client storm (goal: answered, the motor still within "
                    "%d ms of the answer, short of the target)\n",
                    storm, HaltBoundMs);
    for (int i = 0; i < halts; ++i) {
        // Each halt gets its own move and storm. It is met only when the motor both stopped and is
        // short of the target, because a motor that has arrived is still as well.
        const HaltRun h = haltInAStorm(rig, base, storm);
        if (!h.moved)
            std::printf("halt %d: the move before the storm was not taken within 30 s (MISSED)\n", i + 1);
        else if (h.answered)
            std::printf("halt %d: answered after %.1f ms (%d attempt%s), motor still %.1f ms after the first "
                        "attempt, %s\n",
                        i + 1, h.answerMs, h.attempts, h.attempts == 1 ? "" : "s", h.motor.stopMs,
                        h.motor.stopped && h.shortOfTarget ? "short of the target (met)" : "(MISSED)");
        else
            std::printf("halt %d: not answered within 10 s (%d attempts refused); motor still %.1f ms after the "
                        "first attempt%s (MISSED)\n",
                        i + 1, h.attempts, h.motor.stopMs, h.motor.stopped ? "" : ", or still running");
        std::fflush(stdout);
    }

    {
        BlockingAlpacaClient control(rig.driver.port(), 1, 10000);
        control.put("connected", "Connected=false");
    }
    // Only the last 4000 bytes of output are printed. The temporary from right() lives until
    // printf returns, so constData() stays valid for the call.
    if (!rig.driver.stop())
        std::printf("the driver did not end cleanly:\n%s\n", rig.driver.output().right(4000).constData());
    return 0;
}
