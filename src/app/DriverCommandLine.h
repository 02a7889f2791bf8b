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
};

// Every flag of the driver, --help and --version included.
DriverOptions addDriverOptions(QCommandLineParser &parser);

// --help, --version and --list-ports, answered before any window system is
// touched, so they work over SSH without a display and print nothing else.
// The exit status when one of them was given.  Every other flag, and a
// mistake in one, is left to the full parse.
std::optional<int> answerInformationalFlags(int argc, char **argv);

} // namespace kelto::cli
