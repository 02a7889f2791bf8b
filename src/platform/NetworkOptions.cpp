// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/NetworkOptions.h"

#include "platform/PlatformSettings.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace kelto::platform {

namespace {
// Registers, detects and applies the two start flags of one network interface. Both option names
// are built here alone, so adding, testing and reading a flag agree on its spelling. The flags
// must be added before the parser processes the arguments; the other two functions ask it for the
// result.
QString bindOption(const NetworkFlags &f) { return f.prefix + QStringLiteral("-bind"); }
QString portOption(const NetworkFlags &f) { return f.prefix + QStringLiteral("-port"); }
} // namespace

void addNetworkOptions(QCommandLineParser &parser, const NetworkFlags &flags)
{
    parser.addOption(QCommandLineOption(
        bindOption(flags), QStringLiteral("Address the %1 listens on (default 127.0.0.1).").arg(flags.interface),
        QStringLiteral("ADDR")));
    parser.addOption(QCommandLineOption(portOption(flags),
                                        QStringLiteral("%1 port of the %2 (default %3, 0 picks a free one).")
                                            .arg(flags.transport, flags.interface)
                                            .arg(flags.defaultPort),
                                        QStringLiteral("N")));
}

bool networkOptionsGiven(const QCommandLineParser &parser, const NetworkFlags &flags)
{
    return parser.isSet(bindOption(flags)) || parser.isSet(portOption(flags));
}

// The address is handled before the port. With a good address and a bad port, `address` has
// already changed when the error text comes back, so a caller must look at the result before using
// either.
std::optional<QString> applyNetworkOptions(const QCommandLineParser &parser, const NetworkFlags &flags,
                                           QHostAddress &address, quint16 &port)
{
    const QString bind = bindOption(flags);
    if (parser.isSet(bind)) {
        const QString text = parser.value(bind);
        if (!parseBindAddress(text, address))
            return QStringLiteral("--%1: not an IP address: %2").arg(bind, text);
    }
    const QString portName = portOption(flags);
    if (parser.isSet(portName)) {
        const QString text = parser.value(portName);
        if (!parsePort(text, port))
            return QStringLiteral("--%1: not a port number (0 to 65535): %2").arg(portName, text);
    }
    // No text means no error, which includes the case that neither flag was given.
    return std::nullopt;
}

} // namespace kelto::platform
