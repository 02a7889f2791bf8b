// Latency of the network interface as a client sees it, and the driver's
// CPU use while connected and idle.
//
//   kelto-bench-alpaca [--requests N] [--idle-seconds S] [--move-steps N] [--speed F]
//
// The driver runs on the main thread as the program runs it (real windows,
// offscreen); the client is a plain blocking HTTP client on a thread of its
// own, so its timings include every wait the driver's thread imposes.

#include "ascom/ClientHost.h"
#include "core/DriverState.h"
#include "device/SerialPort.h"
#include "platform/alpaca/AlpacaService.h"
#include "platform/alpaca/AlpacaSettings.h"
#include "support/DriverFixture.h"
#include "ui/frmSetup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

using namespace kelto;

namespace {

class BlockingClient {
public:
    explicit BlockingClient(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        if (!m_socket.waitForConnected(5000))
            qFatal("cannot connect to the driver");
    }

    // One request; the answer's JSON and the time it took in ms.
    QJsonObject call(const QByteArray &verb, const QByteArray &member, const QByteArray &form, double &ms)
    {
        const QByteArray id = "ClientID=1&ClientTransactionID=" + QByteArray::number(++m_transaction);
        QByteArray r = verb + " /api/v1/focuser/0/" + member;
        if (verb == "GET") {
            r += '?' + id + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        } else {
            const QByteArray body = form.isEmpty() ? id : form + '&' + id;
            r += " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                 "Content-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body;
        }
        QElapsedTimer t;
        t.start();
        m_socket.write(r);
        m_socket.waitForBytesWritten(5000);
        for (;;) {
            const qsizetype end = m_in.indexOf("\r\n\r\n");
            if (end >= 0) {
                const qsizetype at = m_in.indexOf("Content-Length: ");
                const qsizetype length = m_in.mid(at + 16, m_in.indexOf('\r', at) - at - 16).toLongLong();
                if (m_in.size() >= end + 4 + length) {
                    ms = double(t.nsecsElapsed()) / 1e6;
                    const QJsonObject answer = QJsonDocument::fromJson(m_in.mid(end + 4, length)).object();
                    m_in.remove(0, end + 4 + length);
                    return answer;
                }
            }
            if (!m_socket.waitForReadyRead(30000))
                qFatal("no answer from the driver");
            m_in += m_socket.readAll();
        }
    }

    QJsonObject call(const QByteArray &verb, const QByteArray &member, const QByteArray &form = {})
    {
        double ignored = 0;
        return call(verb, member, form, ignored);
    }

private:
    QTcpSocket m_socket;
    QByteArray m_in;
    quint32 m_transaction = 0;
};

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

void report(const Series &s)
{
    std::vector<double> v = s.ms;
    if (v.empty()) {
        std::printf("%-34s no samples\n", s.name);
        return;
    }
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))]; };
    std::printf("%-34s n=%5zu  p50=%7.3f ms  p99=%7.3f ms  max=%7.3f ms\n", s.name, v.size(), at(0.50), at(0.99),
                v.back());
}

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
    qputenv("KELTO_HEADLESS_MESSAGES", "test");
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
    fx.s.g_oSetup->MaxStep(std::max(steps, 1000) * 2);
    ClientHost host(fx.s);
    alpaca::AlpacaSettings settings;
    settings.port = 0;
    settings.discoveryPort = 0;
    alpaca::AlpacaService service(fx.s, host, fx.profile, fx.profile.filePath());
    if (!service.start(settings))
        return 1;

    Series idlePosition{"position, idle", {}};
    Series idleMoving{"ismoving, idle", {}};
    Series movePosition{"position, during a move", {}};
    Series moveMoving{"ismoving, during a move", {}};
    double moveCallMs = 0;
    double moveSeconds = 0;

    asClient([&] {
        BlockingClient c(service.port());
        c.call("PUT", "connected", "Connected=true");
        double ms = 0;
        for (int i = 0; i < n; ++i) {
            c.call("GET", "position", {}, ms);
            idlePosition.ms.push_back(ms);
            c.call("GET", "ismoving", {}, ms);
            idleMoving.ms.push_back(ms);
        }
        QElapsedTimer move;
        move.start();
        c.call("PUT", "move", "Position=" + QByteArray::number(steps), moveCallMs);
        for (;;) {
            c.call("GET", "position", {}, ms);
            movePosition.ms.push_back(ms);
            const bool moving = c.call("GET", "ismoving", {}, ms)["Value"].toBool();
            moveMoving.ms.push_back(ms);
            if (!moving)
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
