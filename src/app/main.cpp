// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/HistorySampler.h"
#include "core/MessageLog.h"
#include "core/NightHistory.h"
#include "ascom/ClientHost.h"
#include "motion/DriverShutdown.h"
#include "app/Startup.h"
#include "core/TextFormat.h"
#include "indi/IndiOptions.h"
#include "indi/IndiService.h"
#include "indi/IndiSettings.h"
#include "app/BindFailure.h"
#include "platform/DesktopShell.h"
#include "app/DriverCommandLine.h"
#include "platform/HeadlessPlatform.h"
#include "platform/MessageService.h"
#include "platform/PortMap.h"
#include "platform/ProfileStore.h"
#include "platform/QtSerialPortService.h"
#include "platform/SettingsLock.h"
#include "platform/TerminationSignals.h"
#include "alpaca/AlpacaOptions.h"
#include "alpaca/AlpacaService.h"
#include "alpaca/AlpacaSettings.h"
#include "ui/WindowsDisplay.h"
#include "ui/frmHandBoxT.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>

#include <cstdio>
#include <utility>

using namespace kelto;

namespace {

// Start-up could not go on: the operator is told why (a box when there is a
// display, and the terminal; the log otherwise, once) and the process ends
// with `status`, with a display once the box has been read.
int stop(MessageService &messages, MessageService::Mode mode, const QString &why, int status)
{
    if (mode == MessageService::Mode::Interactive)
        std::fprintf(stderr, "kelto-focuser: %s\n", qPrintable(why));
    messages.showBeforeExit(why);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("kelto-focuser"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELTO_VERSION_TEXT));
    // The menu entry's name: Wayland ties the windows to the entry by it (on
    // X11 the entry names the windows' class, the application name above).
    QGuiApplication::setDesktopFileName(QStringLiteral(KELTO_APP_ID));
    if (const auto status = cli::answerInformationalFlags(argc, argv))
        return *status;
    const bool offscreen = headless::chooseOffscreenWithoutDisplay(argc, argv);

    // No display name: the platform would append it to every window's
    // caption, and each window's title bar carries its own caption only.
    QApplication app(argc, argv);

    QCommandLineParser parser;
    const cli::DriverOptions options = cli::addDriverOptions(parser);
    const QCommandLineOption &embedding = options.embedding;
    const QCommandLineOption &portMapOption = options.portMap;
    parser.process(app);
    if (offscreen)
        qInfo().noquote() << headless::HeadlessNotice;
    // Informational flags have ended the process by now; from here on the
    // run is the driver's, on its settings.

    // Caught from here on, acted on once start-up has stored its settings.
    TerminationSignals termination;

    const MessageService::Mode messageMode = MessageService::modeForPlatform();
    MessageService messages(messageMode);
    // Kept for the setup page as well, from the first notice of start-up on.
    MessageLog operatorMessages(messages);
    const auto fail = [&messages, messageMode](const QString &why, int status) {
        return stop(messages, messageMode, why, status);
    };

    QList<std::pair<int, QString>> portMappings;
    for (const QString &mapping : parser.values(portMapOption)) {
        const auto parsed = PortMap::parseMapping(mapping);
        if (!parsed)
            return fail(QStringLiteral("--port-map takes N=PATH with N from 1 to 36, not \"%1\"").arg(mapping), 2);
        portMappings.append(*parsed);
    }

    ProfileStore store;
    SettingsLock lock(store.directory());
    try {
        lock.acquire();
        store.load();
    } catch (const DriverError &e) {
        return fail(e.description(), 2);
    }
    store.setNotice([&operatorMessages](const QString &notice) { operatorMessages.show(notice); });

    PortMap portMap(store);
    QtSerialPortService serial(portMap);
    DesktopShell shell;
    DriverState state;
    state.noDisplay = messageMode == MessageService::Mode::Log;
    NightHistory history;
    state.history = &history;
    state.messageLog = &operatorMessages;

    StartupServices services;
    services.profile = &store;
    services.serial = &serial;
    services.messages = &operatorMessages;
    services.shell = &shell;
    services.standalone = !parser.isSet(embedding);
    try {
        Main(state, services);
    } catch (const DriverError &e) {
        // Nothing may be done on the hand box while its end is being told.
        if (frmHandBoxT *handBox = handBoxOf(state))
            handBox->hide();
        return fail(QStringLiteral("Start-up stopped: %1 Settings file: %2")
                        .arg(text::sentence(e.description()), store.filePath()),
                    1);
    }

    // The run's own mappings are kept only once start-up has gone through,
    // so a start that fails leaves the settings as they were.
    try {
        for (const auto &[com, path] : std::as_const(portMappings))
            portMap.setDevicePath(com, path);
    } catch (const DriverError &e) {
        return fail(e.description(), 2);
    }

    const HistorySampler sampler(state, history);

    // Clients reach the driver through the network interface; its address
    // and port are this installation's settings, the flags override them
    // for one run.
    QStringList warnings;
    alpaca::AlpacaSettings network = alpaca::loadAlpacaSettings(store, warnings);
    for (const QString &w : warnings)
        qWarning().noquote() << w;
    if (const auto error = alpaca::applyAlpacaOptions(parser, network))
        return fail(*error, 2);
    if (parser.isSet(options.allowRemoteSetup))
        network.allowRemoteSetup = true;
    ClientHost host(state);
    QObject::connect(&host, &ClientHost::processEndRequested, &app, &QCoreApplication::quit);
    alpaca::AlpacaService alpacaService(state, host, store, store.filePath());
    if (!alpacaService.start(network)) {
        if (const auto status =
                onBindFailure(ClientInterface::Required, state.noDisplay, alpacaService.errorString(), messages))
            return *status;
    }

    // INDI clients (KStars/Ekos and the like) beside the Alpaca ones, each
    // one client of the driver.  An INDI port that cannot be bound costs
    // only that interface.
    QStringList indiWarnings;
    indi::IndiSettings indiSettings = indi::loadIndiSettings(store, indiWarnings);
    for (const QString &w : indiWarnings)
        qWarning().noquote() << w;
    if (const auto error = indi::applyIndiOptions(parser, indiSettings))
        return fail(*error, 2);
    indi::IndiService indiService(state, host);
    indiService.start(indiSettings);

    // The process ends when the hand box has unloaded (and saved), not when
    // no window happens to be visible: during a setup neither the hand box
    // nor, between its showings, the dialog is.
    QApplication::setQuitOnLastWindowClosed(false);
    frmHandBoxT *handBox = handBoxOf(state);
    QObject::connect(handBox, &frmHandBoxT::unloaded, &app, &QCoreApplication::quit);
    // A signal ends the driver as the close box does.
    QObject::connect(&termination, &TerminationSignals::terminationRequested, handBox,
                     [&state, handBox](int signalNumber) {
                         qInfo().noquote() << "Signal" << signalNumber << "- closing the hand box";
                         shutDown(state, handBox);
                     });
    termination.listen();

    qInfo().noquote() << "kelto-focuser ready";
    // The interfaces close their connections as they go, after the answers
    // already given (the last client's disconnect among them).
    return app.exec();
}
