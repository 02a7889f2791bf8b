/*
 * Builds the page as one string from a snapshot of the state: a heading, a table of current values
 * and a text on where the settings are changed. Texts from the state are escaped before they enter
 * the markup, either in row() or where they are inserted.
 */
#include "platform/alpaca/SetupPage.h"

#include "core/TextFormat.h"
#include "platform/alpaca/AlpacaSettings.h"

namespace kelto::alpaca {

namespace {

QString row(const QString &label, const QString &value)
{
    // One arg() call fills both places in a single pass. With two chained calls, a label
    // containing "%2" would have the value put into it.
    return QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n").arg(label.toHtmlEscaped(), value.toHtmlEscaped());
}

} // namespace

QByteArray setupPageHtml(const SetupPageState &s)
{
    const QString title = s.deviceName.toHtmlEscaped();
    QString temperature = QStringLiteral("no sensor");
    if (s.hasTemperature)
        temperature = text::fmt0_0(s.temperature) + (s.centigrade ? QStringLiteral(" °C") : QStringLiteral(" °F"));
    // The number is used only for an absolute focuser; otherwise s.position is ignored, whatever
    // it holds.
    const QString position = s.absolute ? text::fromInt(s.position) : QStringLiteral("relative focuser");

    QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>\n"
                                  "<style>body{font-family:sans-serif;margin:2em}th{text-align:left;padding-right:2em}"
                                  "</style></head>\n<body><h1>%1</h1>\n<table>\n")
                       .arg(title);
    html += row(QStringLiteral("Connected"), text::fromBool(s.connected));
    html += row(QStringLiteral("Position"), position);
    html += row(QStringLiteral("Temperature"), temperature);
    html += row(QStringLiteral("Alpaca address"), s.listenUrl);
    html += row(QStringLiteral("UniqueID"), s.uniqueId);
    // Here arg() works on this literal alone, not on the html gathered so far, so a "%1" in a
    // value above stays as it is.
    html += QStringLiteral("</table>\n<h2>Settings</h2>\n<p>The focuser's settings are edited in the driver's setup "
                           "dialog (the Setup button of the hand box).</p>\n"
                           "<p>All settings live in <code>%1</code>; the network interface's own are under "
                           "<code>%2</code> / <code>%3</code> (BindAddress, Port, DiscoveryPort) and take effect "
                           "at the next start.</p>\n</body></html>\n")
                .arg(s.settingsFile.toHtmlEscaped(), PlatformDriverId.toHtmlEscaped(), AlpacaSubkey.toHtmlEscaped());
    return html.toUtf8();
}

} // namespace kelto::alpaca
