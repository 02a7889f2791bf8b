// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>

class QCommandLineParser;

namespace kelto::platform {

// The start flags of one network interface: --<prefix>-bind ADDR and
// --<prefix>-port N, which set where it listens for this run over the
// stored settings (which they do not change).
struct NetworkFlags {
    QString prefix;    // "alpaca" -> --alpaca-bind, --alpaca-port
    QString interface; // "Alpaca network interface", for the help text
    QString transport; // "HTTP", "TCP"
    quint16 defaultPort;
};

void addNetworkOptions(QCommandLineParser &parser, const NetworkFlags &flags);

// One of the two flags was given.
bool networkOptionsGiven(const QCommandLineParser &parser, const NetworkFlags &flags);

// Applies the flags given; the text of the first flag value that does not
// parse, for the caller to report.
std::optional<QString> applyNetworkOptions(const QCommandLineParser &parser, const NetworkFlags &flags,
                                           QHostAddress &address, quint16 &port);

} // namespace kelto::platform
