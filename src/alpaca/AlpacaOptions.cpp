// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/AlpacaOptions.h"

#include "alpaca/AlpacaSettings.h"
#include "platform/NetworkOptions.h"

namespace kelto::alpaca {

namespace {
const platform::NetworkFlags Flags{QStringLiteral("alpaca"), QStringLiteral("Alpaca network interface"),
                                   QStringLiteral("HTTP"), 11111};
} // namespace

void addAlpacaOptions(QCommandLineParser &parser) { platform::addNetworkOptions(parser, Flags); }

bool alpacaOptionsGiven(const QCommandLineParser &parser) { return platform::networkOptionsGiven(parser, Flags); }

std::optional<QString> applyAlpacaOptions(const QCommandLineParser &parser, AlpacaSettings &settings)
{
    return platform::applyNetworkOptions(parser, Flags, settings.bindAddress, settings.port);
}

} // namespace kelto::alpaca
