// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

class QCommandLineParser;

namespace kelto::indi {

struct IndiSettings;

// --indi-bind ADDR and --indi-port N: where the INDI interface listens for
// this run, over the stored settings (which they do not change).
void addIndiOptions(QCommandLineParser &parser);

// --indi-bind or --indi-port was given.
bool indiOptionsGiven(const QCommandLineParser &parser);

// Applies the flags given; the text of the first flag value that does not
// parse, for the caller to report.
std::optional<QString> applyIndiOptions(const QCommandLineParser &parser, IndiSettings &settings);

} // namespace kelto::indi
