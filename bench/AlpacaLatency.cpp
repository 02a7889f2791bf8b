// SPDX-License-Identifier: GPL-3.0-or-later
// Latency of the network interface as a client sees it, and the driver's
// CPU use while connected and idle.
//
//   kelto-bench-alpaca [--requests N] [--idle-seconds S] [--move-steps N] [--speed F]
//
// The driver runs on the main thread as the program runs it (real windows,
// offscreen); the client is a plain blocking HTTP client on a thread of its
// own, so its timings include every wait the driver's thread imposes.

#include "Latencies.h"
#include "alpaca/AlpacaService.h"
#include "alpaca/AlpacaSettings.h"
#include "ascom/ClientGateway.h"
#include "ascom/ClientHost.h"
#include "core/DriverState.h"
#include "core/SerialPort.h"
#include "support/BlockingAlpacaClient.h"
#include "support/DriverFixture.h"
#include "ui/frmSetup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

using namespace kelto;
using namespace kelto::bench;
using namespace kelto::test;

namespace {

// Runs `work` on a client thread while the driver's event loop runs here.
void asClient(const std::function<void()> &work)
{
    QThread *thread = QThread::create(work);
    QEventLoop loop;
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    thread->wait();
    delete thread;
}

struct Series {
    const char *name;
    std::vector<double> ms;
};

void report(const Series &s) { printSummary(s.name, summarize(s.ms)); }

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption requests("requests", "Reads per series while idle.", "N", "1000");
    const QCommandLineOption idleSeconds("idle-seconds", "Length of the CPU measurement.", "S", "10");
    const QCommandLineOption moveSteps("move-steps", "Length of the measured move.", "N", "6000");
    const QCommandLineOption speed("speed", "Simulator speed-up during the move.", "F", "20");
    parser.addOptions({requests, idleSeconds, moveSteps, speed});
    parser.process(app);
    const int n = parser.value(requests).toInt();
    const int steps = parser.value(moveSteps).toInt();

    test::DriverFixture fx(2, {"--speed", parser.value(speed)});
    fx.s.g_bAbsolute = true;
    setupDialogOf(fx.s)->MaxStep(std::max(steps, 1000) * 2);
    ClientHost host(fx.s);
    ClientGateway gateway(fx.s, host);
    alpaca::AlpacaSettings settings;
    settings.port = 0;
    settings.discoveryPort = 0;
    alpaca::AlpacaService service(gateway, fx.profile, fx.profile.filePath());
    if (!service.start(settings))
        return 1;

    Series idlePosition{"position, idle", {}};
    Series idleMoving{"ismoving, idle", {}};
    Series movePosition{"position, during a move", {}};
    Series moveMoving{"ismoving, during a move", {}};
    double moveCallMs = 0;
    double moveSeconds = 0;

    asClient([&] {
        BlockingAlpacaClient c(service.port(), 1, 30000);
        c.put("connected", "Connected=true");
        for (int i = 0; i < n; ++i) {
            idlePosition.ms.push_back(c.get("position").ms);
            idleMoving.ms.push_back(c.get("ismoving").ms);
        }
        QElapsedTimer move;
        move.start();
        moveCallMs = c.put("move", "Position=" + QByteArray::number(steps)).ms;
        for (;;) {
            movePosition.ms.push_back(c.get("position").ms);
            const AlpacaReply moving = c.get("ismoving");
            moveMoving.ms.push_back(moving.ms);
            if (moving.status == 0 || !moving.value().toBool())
                break;
        }
        moveSeconds = double(move.elapsed()) / 1000;
    });

    // Connected, nobody asking: only the poll cycle's own work.
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop idle;
    QTimer::singleShot(parser.value(idleSeconds).toInt() * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    const double cpuShare = (cpuSeconds() - cpu0) / (double(wall.elapsed()) / 1000) * 100;

    std::printf("kelto-bench-alpaca: %d reads per idle series, a move of %d steps (%.1f s)\n", n, steps, moveSeconds);
    report(idlePosition);
    report(idleMoving);
    report(movePosition);
    report(moveMoving);
    std::printf("%-34s %7.3f ms\n", "move (returns at once)", moveCallMs);
    std::printf("%-34s %7.2f %% of one core over %.0f s\n", "CPU, connected and idle", cpuShare,
                double(wall.elapsed()) / 1000);

    fx.s.g_oSerial->SetConnected(false);
    return 0;
}
