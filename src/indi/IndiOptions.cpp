// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/IndiOptions.h"

#include "indi/IndiSettings.h"
#include "platform/NetworkOptions.h"

namespace kelto::indi {

namespace {
// Lets the command line say where the INDI interface listens. The three functions share this one
// description, so the options added, looked for and applied are the same.
const platform::NetworkFlags Flags{QStringLiteral("indi"), QStringLiteral("INDI interface"), QStringLiteral("TCP"),
                                   7625};
} // namespace

void addIndiOptions(QCommandLineParser &parser) { platform::addNetworkOptions(parser, Flags); }

bool indiOptionsGiven(const QCommandLineParser &parser) { return platform::networkOptionsGiven(parser, Flags); }

std::optional<QString> applyIndiOptions(const QCommandLineParser &parser, IndiSettings &settings)
{
    // Only these two fields are handed over; other settings stay untouched.
    return platform::applyNetworkOptions(parser, Flags, settings.bindAddress, settings.port);
}

} // namespace kelto::indi
