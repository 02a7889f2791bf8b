#include "indi/IndiOptions.h"

#include "indi/IndiSettings.h"
#include "platform/PlatformSettings.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace kelto::indi {

namespace {
const QString BindOption = QStringLiteral("indi-bind");
const QString PortOption = QStringLiteral("indi-port");
} // namespace

void addIndiOptions(QCommandLineParser &parser)
{
    parser.addOption(QCommandLineOption(
        BindOption, QStringLiteral("Address the INDI interface listens on (default 127.0.0.1)."), QStringLiteral("ADDR")));
    parser.addOption(QCommandLineOption(
        PortOption, QStringLiteral("TCP port of the INDI interface (default 7625, 0 picks a free one)."),
        QStringLiteral("N")));
}

std::optional<QString> applyIndiOptions(const QCommandLineParser &parser, IndiSettings &settings)
{
    if (parser.isSet(BindOption)) {
        const QString text = parser.value(BindOption);
        if (!platform::parseBindAddress(text, settings.bindAddress))
            return QStringLiteral("--%1: not an IP address: %2").arg(BindOption, text);
    }
    if (parser.isSet(PortOption)) {
        const QString text = parser.value(PortOption);
        if (!platform::parsePort(text, settings.port))
            return QStringLiteral("--%1: not a port number (0 to 65535): %2").arg(PortOption, text);
    }
    return std::nullopt;
}

} // namespace kelto::indi
