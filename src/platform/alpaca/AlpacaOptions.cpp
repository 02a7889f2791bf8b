/*
 * Declares the command-line options for the Alpaca interface and, once the parser has run, lays
 * their values over the settings passed in. An option not given leaves its setting as it was.
 */
#include "platform/alpaca/AlpacaOptions.h"

#include "platform/alpaca/AlpacaSettings.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace kelto::alpaca {

namespace {
const QString BindOption = QStringLiteral("alpaca-bind");
const QString PortOption = QStringLiteral("alpaca-port");
} // namespace

void addAlpacaOptions(QCommandLineParser &parser)
{
    parser.addOption(QCommandLineOption(
        BindOption, QStringLiteral("Address the Alpaca network interface listens on (default 127.0.0.1)."),
        QStringLiteral("ADDR")));
    parser.addOption(QCommandLineOption(
        PortOption, QStringLiteral("HTTP port of the Alpaca network interface (default 11111, 0 picks a free one)."),
        QStringLiteral("N")));
}

// Returns the error text, or nullopt when all went well. The first bad value ends the check: with
// a good address and port 70000, the address is already changed and the port keeps its old value.
std::optional<QString> applyAlpacaOptions(const QCommandLineParser &parser, AlpacaSettings &settings)
{
    if (parser.isSet(BindOption)) {
        const QString text = parser.value(BindOption);
        if (!parseBindAddress(text, settings.bindAddress))
            return QStringLiteral("--%1: not an IP address: %2").arg(BindOption, text);
    }
    if (parser.isSet(PortOption)) {
        const QString text = parser.value(PortOption);
        if (!parsePort(text, settings.port))
            return QStringLiteral("--%1: not a port number (0 to 65535): %2").arg(PortOption, text);
    }
    return std::nullopt;
}

} // namespace kelto::alpaca
