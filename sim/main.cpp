// SPDX-License-Identifier: GPL-3.0-or-later
// kelto-sim: a KELTO / KELTO2 focuser controller on a pseudo-terminal.
//
//   kelto-sim --model 1|2 [--link PATH] [--speed FACTOR]
//             [--temp CELSIUS] [--no-sensor] [--position N] [--delay MS]
//
// The first line on stdout is the device path of the terminal.  Control
// lines on stdin get one answer line each (see Simulator); the end of stdin
// only ends the control channel.  Runs until SIGTERM or SIGINT, which remove
// the symlink.  With --no-sensor, --temp is what a sensor plugged in later
// reads, and the temperature of the last compensation either way.

#include "ControlChannel.h"
#include "SignalWatcher.h"
#include "Simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace kelto::sim;

namespace {

// With 0, 1 or 2 closed at start the terminal would be given one of those
// numbers and be taken for stdin or stdout.
void ensureStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0 && null != fd) {
                ::dup2(null, fd);
                ::close(null);
            }
        }
    }
}

[[noreturn]] void usageError(const QString &message)
{
    std::fprintf(stderr, "kelto-sim: %s\n", qPrintable(message));
    std::exit(2);
}

SimulatorOptions parseOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("KELTO focuser controller simulator on a pseudo-terminal"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption model(QStringLiteral("model"), QStringLiteral("Controller model, 1 or 2."),
                                   QStringLiteral("1|2"), QStringLiteral("2"));
    const QCommandLineOption link(QStringLiteral("link"), QStringLiteral("Symlink to create to the device."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption speed(QStringLiteral("speed"), QStringLiteral("Motor speed-up factor."),
                                   QStringLiteral("FACTOR"), QStringLiteral("1"));
    const QCommandLineOption temp(QStringLiteral("temp"), QStringLiteral("Sensor temperature, degrees C."),
                                  QStringLiteral("CELSIUS"), QStringLiteral("20.0"));
    const QCommandLineOption noSensor(QStringLiteral("no-sensor"), QStringLiteral("No temperature sensor."));
    const QCommandLineOption position(QStringLiteral("position"), QStringLiteral("Initial position counter."),
                                      QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Reply delay in ms."), QStringLiteral("MS"),
                                   QStringLiteral("1"));
    parser.addOptions({model, link, speed, temp, noSensor, position, delay});
    parser.process(app);

    SimulatorOptions options;
    const QString m = parser.value(model);
    if (m != QLatin1String("1") && m != QLatin1String("2"))
        usageError(QStringLiteral("--model must be 1 or 2"));
    options.controller.model = m.toInt();

    bool good = false;
    options.controller.speed = parser.value(speed).toDouble(&good);
    if (!good || !(options.controller.speed > 0))
        usageError(QStringLiteral("--speed needs a factor above 0"));
    options.controller.temperature = parser.value(temp).toDouble(&good);
    if (!good)
        usageError(QStringLiteral("--temp needs degrees Celsius"));
    options.controller.sensor = !parser.isSet(noSensor);
    options.controller.position = parser.value(position).toInt(&good);
    if (!good)
        usageError(QStringLiteral("--position needs a whole number"));
    options.replyDelayMs = parser.value(delay).toInt(&good);
    if (!good || options.replyDelayMs < 0)
        usageError(QStringLiteral("--delay needs milliseconds"));
    options.linkPath = parser.value(link);
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    ensureStandardDescriptors();
    // A test that stopped reading our stdout must not kill the device.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelto-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELTO_VERSION_TEXT));
    const SimulatorOptions options = parseOptions(app);

    // Watch the signals before the path goes out: whoever reads it may
    // send SIGTERM at once.
    SignalWatcher termination;
    QObject::connect(&termination, &SignalWatcher::terminationRequested, &app, &QCoreApplication::quit);

    Simulator simulator(options);
    if (!simulator.start()) {
        std::fprintf(stderr, "kelto-sim: %s\n", qPrintable(simulator.errorString()));
        return 1;
    }
    ControlChannel::writeLine(simulator.devicePath().toLocal8Bit());

    ControlChannel channel([&simulator](const QByteArray &line) { return simulator.control(line); });
    const int rc = app.exec();
    simulator.stop();
    return rc;
}
