// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/AlpacaOptions.h"
#include "alpaca/AlpacaService.h"
#include "alpaca/AlpacaSettings.h"
#include "app/BindFailure.h"
#include "app/DriverCommandLine.h"
#include "app/MessageRelay.h"
#include "app/Startup.h"
#include "ascom/ClientGateway.h"
#include "ascom/ClientHost.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/HistorySampler.h"
#include "core/MessageLog.h"
#include "core/NightHistory.h"
#include "core/TextFormat.h"
#include "indi/IndiOptions.h"
#include "indi/IndiService.h"
#include "indi/IndiSettings.h"
#include "indi/StandInDevice.h"
#include "motion/DriverShutdown.h"
#include "platform/DesktopShell.h"
#include "platform/HeadlessPlatform.h"
#include "platform/MessageService.h"
#include "platform/OpenFileLimit.h"
#include "platform/PortMap.h"
#include "platform/ProfileStore.h"
#include "platform/QtSerialPortService.h"
#include "platform/SettingsLock.h"
#include "platform/TerminationSignals.h"
#include "ui/frmHandBoxT.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

using namespace kelto;

namespace {

// One run of the driver, from the parsed command line to the event loop, in
// the steps its parts depend on.  A step that cannot go on tells the
// operator why and gives the exit status.  The members are made in the
// order they depend on one another and go in the reverse order: the network
// interfaces first, while the driver behind them is whole.
class DriverRun {
public:
    using Status = std::optional<int>;

    // `indiStdio`: the driver serves the INDI server that started it, on
    // standard input and output.
    DriverRun(QApplication &app, const QCommandLineParser &parser, const cli::DriverOptions &options, bool indiStdio)
        : m_app(app), m_parser(parser), m_options(options), m_indiStdio(indiStdio)
    {
    }

    // --port-map N=PATH, checked before anything is opened.
    Status readPortMappings()
    {
        for (const QString &mapping : m_parser.values(m_options.portMap)) {
            const auto parsed = PortMap::parseMapping(mapping);
            if (!parsed)
                return stop(QStringLiteral("--port-map takes N=PATH with N from 1 to 36, not \"%1\"").arg(mapping), 2);
            m_portMappings.append(*parsed);
        }
        return std::nullopt;
    }

    // One driver per settings folder, on settings that load.  An INDI
    // server that started this one while another driver runs on the
    // settings gets a device that tells its clients where to go instead.
    Status openSettings()
    {
        try {
            if (const auto holder = m_lock.tryAcquire())
                return m_indiStdio ? standIn(*holder) : stop(text::sentence(m_lock.heldMessage(*holder)), 2);
            m_store.load();
        } catch (const DriverError &e) {
            return stop(e.description(), 2);
        }
        m_store.setNotice([this](const QString &notice) { m_operatorMessages.show(notice); });
        return std::nullopt;
    }

    // The windows and the settings, as start-up makes and loads them.
    Status startDriver()
    {
        m_state.noDisplay = m_messageMode == MessageService::Mode::Log;
        m_state.history = &m_history;
        StartupServices services;
        services.profile = &m_store;
        services.serial = &m_serial;
        services.messages = &m_relay;
        services.shell = &m_shell;
        services.standalone = !m_parser.isSet(m_options.embedding);
        try {
            m_handBox = Main(m_state, services).handBox;
        } catch (const DriverError &e) {
            return stop(QStringLiteral("Start-up stopped: %1 Settings file: %2")
                            .arg(text::sentence(e.description()), m_store.filePath()),
                        1);
        }
        m_sampler = std::make_unique<HistorySampler>(m_state, m_history);
        return std::nullopt;
    }

    // The run's own mappings are kept only once start-up has gone through,
    // so a start that fails leaves the settings as they were.
    Status keepPortMappings()
    {
        try {
            for (const auto &[com, path] : std::as_const(m_portMappings))
                m_portMap.setDevicePath(com, path);
        } catch (const DriverError &e) {
            return stop(e.description(), 2);
        }
        return std::nullopt;
    }

    // Clients reach the driver through the network interface; its address
    // and port are this installation's settings, the flags override them
    // for one run.
    Status startAlpaca()
    {
        QObject::connect(&m_host, &ClientHost::processEndRequested, &m_app, &QCoreApplication::quit);
        if (m_indiStdio && !alpaca::alpacaOptionsGiven(m_parser)) {
            qInfo().noquote() << QStringLiteral("Alpaca interface off: the driver serves its INDI server "
                                                "(--alpaca-port or --alpaca-bind turns it on)");
            return std::nullopt;
        }
        alpaca::AlpacaSettings settings;
        if (const Status status = readNetworkSettings(alpaca::loadAlpacaSettings, alpaca::applyAlpacaOptions, settings))
            return status;
        if (m_parser.isSet(m_options.allowRemoteSetup))
            settings.allowRemoteSetup = true;
        m_remoteSetup = settings.allowRemoteSetup;
        m_alpaca = std::make_unique<alpaca::AlpacaService>(m_gateway, m_store, m_store.filePath());
        m_alpaca->setPageSources(&m_history, &m_operatorMessages);
        if (m_alpaca->start(settings))
            return std::nullopt;
        return onBindFailure(bindPolicy(), QStringLiteral("Alpaca"), m_alpaca->errorString(), m_messages);
    }

    // INDI clients (KStars/Ekos and the like) beside the Alpaca ones, each
    // one client of the driver, reading what the operator is told: on the
    // network, and the INDI server that started the driver on its standard
    // input and output.
    Status startIndi()
    {
        m_indi = std::make_unique<indi::IndiService>(m_gateway);
        m_indi->setRemoteSetupAllowed(m_remoteSetup || m_parser.isSet(m_options.allowRemoteSetup));
        // The server names the device it started the driver for.
        if (m_indiStdio)
            m_indi->setIdentity(qEnvironmentVariable("INDIDEV"), QString::fromLatin1(cli::IndiDriverProgram));
        bool serving = false;
        if (!m_indiStdio || indi::indiOptionsGiven(m_parser)) {
            indi::IndiSettings settings;
            if (const Status status = readNetworkSettings(indi::loadIndiSettings, indi::applyIndiOptions, settings))
                return status;
            if (m_indi->start(settings)) {
                serving = true;
                m_lock.recordIndiAddress(m_indi->listenAddress());
            } else if (!m_indi->errorString().isEmpty()) {
                if (const Status status =
                        onBindFailure(bindPolicy(), QStringLiteral("INDI"), m_indi->errorString(), m_messages))
                    return status;
            }
        } else {
            qInfo().noquote() << QStringLiteral("INDI network interface off: the driver serves its INDI server "
                                                "(--indi-port or --indi-bind turns it on)");
        }
        if (m_indiStdio) {
            if (!m_indi->startStdio())
                return stop(m_indi->errorString(), 1);
            serving = true;
        }
        if (serving)
            m_relay.relayTo([indi = m_indi.get()](const QString &text) { indi->operatorMessage(text); });
        return std::nullopt;
    }

    // The process ends when the hand box has unloaded (and saved), not when
    // no window happens to be visible: during a setup neither the hand box
    // nor, between its showings, the dialog is.  A termination signal closes
    // the hand box as its close box does.
    void endWithTheHandBox()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        frmHandBoxT *handBox = m_handBox;
        QObject::connect(handBox, &frmHandBoxT::unloaded, &m_app, &QCoreApplication::quit);
        // A signal ends the driver as the close box does.
        QObject::connect(&m_termination, &TerminationSignals::terminationRequested, handBox,
                         [this, handBox](int signalNumber) {
                             qInfo().noquote() << "Signal" << signalNumber << "- closing the hand box";
                             shutDown(m_state, handBox);
                         });
        // The INDI server that started the driver lets it go as a signal does.
        QObject::connect(m_indi.get(), &indi::IndiService::inputEnded, handBox, [this, handBox] {
            qInfo().noquote() << "The INDI server has let the driver go - closing the hand box";
            shutDown(m_state, handBox);
        });
        m_termination.listen();
    }

    // The interfaces close their connections as they go, after the answers
    // already given (the last client's disconnect among them).
    int exec()
    {
        qInfo().noquote() << "kelto-focuser ready";
        const int status = QApplication::exec();
        m_relay.relayTo({});
        return status;
    }

private:
    BindFailurePolicy bindPolicy() const
    {
        return bindFailurePolicy(m_messageMode == MessageService::Mode::Log, m_indiStdio);
    }

    // Another driver holds the settings.  Until the INDI server lets this
    // one go, its clients find the device, and its connect tells them where
    // the focuser is served.
    int standIn(const SettingsLock::Holder &holder)
    {
        const QString whatToDo =
            holder.indiAddress.isEmpty()
                ? QStringLiteral("It serves no INDI interface on the network: give it one (--indi-port), or close "
                                 "it, and connect again")
                : QStringLiteral("Connect to its INDI interface at %1 instead (in Ekos, a profile of mode Remote)")
                      .arg(holder.indiAddress);
        const QString refusal = text::sentence(m_lock.heldMessage(holder, whatToDo));
        qWarning().noquote() << refusal;
        indi::StandInDevice device(
            indi::deviceInfo(qEnvironmentVariable("INDIDEV"), QString::fromLatin1(cli::IndiDriverProgram)), refusal);
        QString error;
        if (!device.start(error))
            return stop(error, 1);
        QObject::connect(&device, &indi::StandInDevice::ended, &m_app, &QCoreApplication::quit);
        QObject::connect(&m_termination, &TerminationSignals::terminationRequested, &m_app, &QCoreApplication::quit);
        m_termination.listen();
        return QApplication::exec();
    }

    // A network interface's stored settings with this run's flags over them;
    // what the load found wrong goes to the log, a malformed flag stops.
    template <class Settings, class Load, class Apply>
    Status readNetworkSettings(Load load, Apply apply, Settings &settings)
    {
        QStringList warnings;
        settings = load(m_store, warnings);
        for (const QString &w : warnings)
            qWarning().noquote() << w;
        if (const auto error = apply(m_parser, settings))
            return stop(*error, 2);
        return std::nullopt;
    }

    // Start-up could not go on: the operator is told why (a box when there
    // is a display, and the terminal; the log otherwise, once) and the
    // process ends with `status`, with a display once the box has been read.
    int stop(const QString &why, int status)
    {
        if (m_messageMode == MessageService::Mode::Interactive)
            std::fprintf(stderr, "kelto-focuser: %s\n", qPrintable(why));
        m_messages.showBeforeExit(why);
        return status;
    }

    QApplication &m_app;
    const QCommandLineParser &m_parser;
    const cli::DriverOptions &m_options;
    const bool m_indiStdio;
    // Clients on other computers may change the setup (the Alpaca settings'
    // AllowRemoteSetup, or the flag).
    bool m_remoteSetup = false;
    // Caught from the start, acted on once start-up has stored its settings.
    TerminationSignals m_termination;
    const MessageService::Mode m_messageMode = MessageService::modeForPlatform();
    MessageService m_messages{m_messageMode};
    // What the operator is told is kept for the setup page, from the first
    // notice of start-up on, and relayed to the INDI clients.
    MessageLog m_operatorMessages{m_messages};
    MessageRelay m_relay{m_operatorMessages};
    QList<std::pair<int, QString>> m_portMappings;
    ProfileStore m_store;
    SettingsLock m_lock{m_store.directory()};
    PortMap m_portMap{m_store};
    QtSerialPortService m_serial{m_portMap};
    DesktopShell m_shell;
    DriverState m_state;
    NightHistory m_history;
    frmHandBoxT *m_handBox = nullptr;
    std::unique_ptr<HistorySampler> m_sampler;
    ClientHost m_host{m_state};
    ClientGateway m_gateway{m_state, m_host};
    std::unique_ptr<alpaca::AlpacaService> m_alpaca;
    std::unique_ptr<indi::IndiService> m_indi;
};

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
    // Driving an INDI server's device, the driver shows no window: that
    // server's clients are its users.
    const bool indiStdio = cli::servesIndiOnStdio(argc, argv);
    if (indiStdio)
        headless::chooseOffscreen();
    const bool offscreen = !indiStdio && headless::chooseOffscreenWithoutDisplay(argc, argv);

    // No display name: the platform would append it to every window's
    // caption, and each window's title bar carries its own caption only.
    QApplication app(argc, argv);

    QCommandLineParser parser;
    const cli::DriverOptions options = cli::addDriverOptions(parser);
    parser.process(app);
    if (offscreen)
        qInfo().noquote() << headless::HeadlessNotice;
    if (indiStdio)
        qInfo().noquote() << headless::IndiStdioNotice;
    // Informational flags have ended the process by now; from here on the
    // run is the driver's, on its settings.

    // Each network client holds a descriptor; beyond the limit the network
    // interfaces refuse newcomers until one is free.
    platform::raiseOpenFileLimit();

    DriverRun run(app, parser, options, indiStdio);
    for (const auto step : {&DriverRun::readPortMappings, &DriverRun::openSettings, &DriverRun::startDriver,
                            &DriverRun::keepPortMappings, &DriverRun::startAlpaca, &DriverRun::startIndi}) {
        if (const DriverRun::Status status = (run.*step)())
            return *status;
    }
    run.endWithTheHandBox();
    return run.exec();
}
