// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

class QCommandLineParser;

namespace kelto::alpaca {

struct AlpacaSettings;

// --alpaca-bind ADDR and --alpaca-port N: where the network interface
// listens for this run, over the stored settings (which they do not change).
void addAlpacaOptions(QCommandLineParser &parser);

// --alpaca-bind or --alpaca-port was given.
bool alpacaOptionsGiven(const QCommandLineParser &parser);

// Applies the flags given; the text of the first flag value that does not
// parse, for the caller to report.
std::optional<QString> applyAlpacaOptions(const QCommandLineParser &parser, AlpacaSettings &settings);

} // namespace kelto::alpaca
