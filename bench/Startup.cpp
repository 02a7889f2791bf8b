// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up time, resident memory and the CPU the driver uses while it sits
// connected and idle.
//
//   kelto-bench-startup [--runs N] [--idle-seconds S]
//
// The driver runs as its own program (offscreen, settings in a throwaway
// folder, COM 2 on the controller simulator).  The program prints the
// network interface's "listening" line right after start-up has shown the
// hand box, so the time to that line is the time to a shown hand box; the
// first answer to a request follows once the event loop runs and the hand
// box has had its first paint.

#include "DriverProcess.h"
#include "Latencies.h"
#include "support/BlockingAlpacaClient.h"
#include "support/ProcStats.h"
#include "support/SimController.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace kelto;
using namespace kelto::bench;
using test::CpuShare;
using test::cpuShareOver;
using test::printCpu;
using test::statusKiB;
using namespace std::chrono_literals;

namespace {

struct StartTimes {
    std::vector<double> shown;
    std::vector<double> answering;
};

// One start, timed to the shown hand box and to the first answer.
bool startOnce(DriverProcess &driver, StartTimes &times)
{
    if (!driver.startOrReport("kelto-bench-startup")) {
        return false;
    }
    times.shown.push_back(driver.msToListening());
    BlockingAlpacaClient client(driver.port(), 1);
    if (client.get("connected").status != 200)
        return false;
    times.answering.push_back(driver.msSinceStart());
    return true;
}

void printKiB(const char *what, qint64 kib) { std::printf("%-34s %8.1f MiB\n", what, double(kib) / 1024); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption runs("runs", "Starts per series.", "N", "5");
    const QCommandLineOption idleSeconds("idle-seconds", "Length of the CPU measurement.", "S", "10");
    parser.addOptions({runs, idleSeconds});
    parser.process(app);
    const int n = std::max(1, parser.value(runs).toInt());
    const int idleMs = parser.value(idleSeconds).toInt() * 1000;

    test::SimController sim(2);
    if (!sim.isRunning())
        return 1;

    // A first start writes every default to the store.
    StartTimes first;
    for (int i = 0; i < n; ++i) {
        QTemporaryDir config;
        DriverProcess driver(config.path(), sim.devicePath());
        if (!startOnce(driver, first))
            return 1;
    }

    QTemporaryDir config;
    prepareSettings(config.path(), {});
    StartTimes later;
    for (int i = 0; i < n - 1; ++i) {
        DriverProcess driver(config.path(), sim.devicePath());
        if (!startOnce(driver, later))
            return 1;
    }

    // The last start stays up for memory and CPU.
    DriverProcess driver(config.path(), sim.devicePath());
    if (!startOnce(driver, later))
        return 1;
    std::this_thread::sleep_for(1s);
    const qint64 rssStarted = statusKiB(driver.pid(), "VmRSS");

    BlockingAlpacaClient client(driver.port(), 1, 10000);
    QElapsedTimer connectClock;
    connectClock.start();
    if (!driver.connectOrReport(client, "kelto-bench-startup"))
        return 1;
    const double connectMs = double(connectClock.nsecsElapsed()) / 1e6;
    // Past the first full poll round (position and temperature once a second).
    std::this_thread::sleep_for(2s);
    const qint64 rssConnected = statusKiB(driver.pid(), "VmRSS");

    const CpuShare idle = cpuShareOver(driver.pid(), idleMs);
    const qint64 rssIdle = statusKiB(driver.pid(), "VmRSS");
    const qint64 peak = statusKiB(driver.pid(), "VmHWM");
    client.put("connected", "Connected=false");
    driver.stop();

    std::printf("kelto-bench-startup: %d starts with fresh settings, %d with stored ones\n", n, n);
    printSummary("hand box shown, fresh settings", summarize(first.shown));
    printSummary("first answer, fresh settings", summarize(first.answering));
    printSummary("hand box shown, stored settings", summarize(later.shown));
    printSummary("first answer, stored settings", summarize(later.answering));
    printKiB("VmRSS a second after start", rssStarted);
    std::printf("%-34s %8.1f ms\n", "connect (PUT connected)", connectMs);
    printKiB("VmRSS connected", rssConnected);
    printKiB("VmRSS after the idle span", rssIdle);
    printKiB("VmHWM (peak)", peak);
    printCpu("CPU, connected and idle", idle);
    return 0;
}
