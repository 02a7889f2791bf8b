/*
 * Starts the driver process: reads the command line and the stored settings, runs the driver's
 * start-up, then opens the Alpaca and INDI services and enters the event loop. Everything lives on
 * main's stack and refers to what was built before it, so the order of declarations is also the
 * order of lifetimes: the services go first at the end, the settings store near the last. Status 2
 * stands for settings or options that can't be used, 1 for a start-up that failed.
 */
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "ascom/ClientHost.h"
#include "core/Startup.h"
#include "indi/IndiOptions.h"
#include "indi/IndiService.h"
#include "indi/IndiSettings.h"
#include "platform/DesktopShell.h"
#include "platform/MessageService.h"
#include "platform/PortMap.h"
#include "platform/ProfileStore.h"
#include "platform/QtSerialPortService.h"
#include "platform/TerminationSignals.h"
#include "platform/alpaca/AlpacaOptions.h"
#include "platform/alpaca/AlpacaService.h"
#include "platform/alpaca/AlpacaSettings.h"
#include "ui/frmHandBoxT.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>

#include <cstdio>

using namespace kelto;

namespace {

// Start-up could not go on: the operator is told why (a box when there is a
// display, the log otherwise) and the process ends with `status`.
int stop(Messages &messages, const QString &why, int status)
{
    // Written to stderr first, so the reason is out even while a message box waits for the
    // operator.
    std::fprintf(stderr, "kelto-focuser: %s\n", qPrintable(why));
    messages.show(why);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt needs the application object before any widget, and the parser below reads its arguments
    // from it.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelto-focuser"));
    QApplication::setApplicationDisplayName(AppTitle);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Driver for the KELTO and KELTO2 focuser controllers"));
    parser.addHelpOption();
    const QCommandLineOption embedding(QStringLiteral("embedding"),
                                       QStringLiteral("Started to serve a client: start minimized and end with "
                                                      "the last client."));
    const QCommandLineOption portMapOption(QStringLiteral("port-map"),
                                           QStringLiteral("Point COM port N at a device path (may be repeated)."),
                                           QStringLiteral("N=PATH"));
    parser.addOption(embedding);
    parser.addOption(portMapOption);
    alpaca::addAlpacaOptions(parser);
    indi::addIndiOptions(parser);
    // Ends the process itself on --help or an unknown option, so all options have to be added by
    // now, and nothing has been opened yet.
    parser.process(app);

    MessageService messages(MessageService::modeForPlatform());
    ProfileStore store;
    try {
        // The port map and both services take their settings from this store, so it is loaded
        // before any of them is built.
        store.load();
    } catch (const DriverError &e) {
        return stop(messages, e.description(), 2);
    }

    PortMap portMap(store);
    try {
        for (const QString &mapping : parser.values(portMapOption)) {
            // For example, "3=/dev/ttyUSB0" points COM port 3 at that path.
            const auto parsed = PortMap::parseMapping(mapping);
            if (!parsed)
                return stop(messages,
                            QStringLiteral("--port-map takes N=PATH with N from 1 to 36, not \"%1\"").arg(mapping),
                            2);
            portMap.setDevicePath(parsed->first, parsed->second);
        }
    } catch (const DriverError &e) {
        return stop(messages, e.description(), 2);
    }

    QtSerialPortService serial(portMap);
    DesktopShell shell;
    DriverState state;
    // The same question that chose the message mode, so boxes and windows agree on whether there
    // is a display.
    state.noDisplay = MessageService::modeForPlatform() == MessageService::Mode::Log;

    // Holds plain addresses of the objects above, which therefore stay in this scope until the
    // event loop has ended.
    StartupServices services;
    services.profile = &store;
    services.serial = &serial;
    services.messages = &messages;
    services.shell = &shell;
    services.standalone = !parser.isSet(embedding);
    try {
        // The driver's own start-up routine, not this function; the two differ only in the capital
        // letter.
        Main(state, services);
    } catch (const DriverError &e) {
        return stop(messages,
                    QStringLiteral("Start-up stopped: %1. Settings file: %2").arg(e.description(), store.filePath()), 1);
    }

    // Clients reach the driver through the network interface; its address
    // and port are this installation's settings, the flags override them
    // for one run.
    QStringList warnings;
    // Stored settings first, flags second, so that a flag wins. Doubtful settings only give
    // warnings, while a bad flag ends the process.
    alpaca::AlpacaSettings network = alpaca::loadAlpacaSettings(store, warnings);
    for (const QString &w : warnings)
        qWarning().noquote() << w;
    if (const auto error = alpaca::applyAlpacaOptions(parser, network))
        return stop(messages, *error, 2);
    // One host for both services, so Alpaca and INDI clients are clients of the same driver state.
    // Built before the services, it outlives them.
    ClientHost host(state);
    QObject::connect(&host, &ClientHost::processEndRequested, &app, &QCoreApplication::quit);
    alpaca::AlpacaService alpacaService(state, host, store, store.filePath());
    // A failure here is not fatal: the process runs on with the hand box.
    if (!alpacaService.start(network))
        qWarning().noquote() << "The network interface for clients is not available; the hand box works as usual.";

    // INDI clients (KStars/Ekos and the like) beside the Alpaca ones, each
    // one client of the driver.
    QStringList indiWarnings;
    indi::IndiSettings indiSettings = indi::loadIndiSettings(store, indiWarnings);
    for (const QString &w : indiWarnings)
        qWarning().noquote() << w;
    if (const auto error = indi::applyIndiOptions(parser, indiSettings))
        return stop(messages, *error, 2);
    indi::IndiService indiService(state, host);
    indiService.start(indiSettings);

    TerminationSignals termination;
    // The hand box is the connection's context, so the handler is dropped with it. It is read from
    // the state here, which is why this has to come after Main().
    QObject::connect(&termination, &TerminationSignals::terminationRequested, state.g_oHandBox,
                     [&state](int signalNumber) {
                         qInfo().noquote() << "Signal" << signalNumber << "- closing the hand box";
                         // Closing the window, instead of quitting at once, lets a signal take the
                         // same way out as the operator closing the hand box.
                         state.g_oHandBox->close();
                     });

    return app.exec();
}
