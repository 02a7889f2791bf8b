// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCommandLineOption>

#include <optional>

class QCommandLineParser;

namespace kelto::cli {

// The driver's own flags, for reading their values once parsed.
struct DriverOptions {
    QCommandLineOption embedding;
    QCommandLineOption portMap;
    QCommandLineOption listPorts;
    QCommandLineOption allowRemoteSetup;
    QCommandLineOption indiStdio;
};

// The program name an INDI server knows the driver by: run under it, the
// driver serves INDI on standard input and output, as --indi-stdio does.
inline constexpr const char *IndiDriverProgram = "indi_kelto_focuser";

// The driver serves the INDI server that started it, on standard input and
// output (--indi-stdio, or run as indi_kelto_focuser).  Read before the
// application object exists, which the choice of platform depends on.
bool servesIndiOnStdio(int argc, char **argv);

// Every flag of the driver, --help and --version included.
DriverOptions addDriverOptions(QCommandLineParser &parser);

// --help, --version and --list-ports, answered before any window system is
// touched, so they work over SSH without a display and print nothing else.
// The exit status when one of them was given.  Every other flag, and a
// mistake in one, is left to the full parse.
std::optional<int> answerInformationalFlags(int argc, char **argv);

} // namespace kelto::cli
