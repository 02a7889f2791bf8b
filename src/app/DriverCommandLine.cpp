// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DriverCommandLine.h"

#include "alpaca/AlpacaOptions.h"
#include "indi/IndiOptions.h"
#include "platform/SerialDeviceList.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace kelto::cli {

// Defines the driver's flags in one place and reads the command line in stages. Two checks work on
// the raw argv before the application object exists: one looks for stdio serving, the other
// answers the flags that only print and exit. The second registers the same definitions as the
// full parse, so both agree on which flags take a value. The returned option objects are the keys
// for later lookups in the parser.
DriverOptions addDriverOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Driver for the KELTO and KELTO2 focuser controllers"));
    parser.addHelpOption();
    parser.addVersionOption();
    // The initializers follow the member order of DriverOptions. All have the same type, so two
    // swapped entries would still compile and each flag would then answer for the other.
    DriverOptions options{
        QCommandLineOption(QStringLiteral("embedding"),
                           QStringLiteral("Started to serve a client: start minimized and end with the last client.")),
        QCommandLineOption(QStringLiteral("port-map"),
                           QStringLiteral("Point COM port N at a device path (may be repeated)."),
                           QStringLiteral("N=PATH")),
        QCommandLineOption(QStringLiteral("list-ports"),
                           QStringLiteral("Print the serial devices present, one a line, and exit.")),
        QCommandLineOption(QStringLiteral("allow-remote-setup"),
                           QStringLiteral("Let other computers change the setup from the setup page and the INDI "
                                          "Control Panel too, for this run (this computer always may).")),
        QCommandLineOption(QStringLiteral("indi-stdio"),
                           QStringLiteral("Serve INDI on standard input and output, as a driver an INDI server "
                                          "starts (what indi_kelto_focuser does); runs headless, and the network "
                                          "interfaces only when their flags are given.")),
    };
    // The order of these calls is the order in the help text, which is why list-ports comes last
    // here although it is third in the struct.
    parser.addOption(options.embedding);
    parser.addOption(options.portMap);
    alpaca::addAlpacaOptions(parser);
    parser.addOption(options.allowRemoteSetup);
    indi::addIndiOptions(parser);
    parser.addOption(options.indiStdio);
    parser.addOption(options.listPorts);
    return options;
}

bool servesIndiOnStdio(int argc, char **argv)
{
    // Only the file name counts, so /usr/bin/indi_kelto_focuser matches too. The argc test guards
    // against an empty argument list.
    if (argc > 0 && QFileInfo(QFile::decodeName(argv[0])).fileName() == QLatin1String(IndiDriverProgram))
        return true;
    // Starts at 1 to skip the program name, and takes only the exact spelling of the flag.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--indi-stdio") == 0)
            return true;
    return false;
}

std::optional<int> answerInformationalFlags(int argc, char **argv)
{
    // Decoded by hand because QCoreApplication::arguments() needs an application object, which
    // does not exist yet.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const DriverOptions options = addDriverOptions(parser);
    // Qt's own flags (-platform ...) are unknown here; the full parse after
    // the application object exists knows them.
    parser.parse(arguments);
    // parse() only records these flags, whereas process() would print and exit by itself.
    const bool help = parser.isSet(QStringLiteral("help"));
    const bool version = parser.isSet(QStringLiteral("version"));
    const bool listPorts = parser.isSet(options.listPorts);
    if (!help && !version && !listPorts)
        return std::nullopt;

    // The help text names the program as it was started; that needs an
    // application object, and a core one needs no display.
    QCoreApplication app(argc, argv);
    // One answer per run: help wins over version, and version over the port list.
    if (help) {
        std::fputs(qPrintable(parser.helpText()), stdout);
    } else if (version) {
        std::printf("%s %s\n"
                    "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                    "This is free software: you are free to change and redistribute it.\n"
                    "There is NO WARRANTY, to the extent permitted by law.\n",
                    qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
    } else {
        const QStringList devices = SerialDeviceList().present();
        for (const QString &device : devices)
            std::printf("%s\n", qPrintable(device));
        // The note goes to stderr, so a script reading stdout gets device lines or nothing; the
        // status is 0 either way.
        if (devices.isEmpty())
            std::fprintf(stderr, "%s: no serial device is present\n", qPrintable(QCoreApplication::applicationName()));
    }
    return 0;
}

} // namespace kelto::cli
