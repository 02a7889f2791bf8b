// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Links.h"

#include "core/Profile.h"

namespace kelto::links {

// Trimming comes before the test, so a stored value of nothing but blanks counts as not stored and
// gives the fallback.
QString url(Profile &profile, const Link &link)
{
    const QString stored = profile.Read(PlatformDriverId, QString::fromLatin1(link.name), Subkey).trimmed();
    return stored.isEmpty() ? QString::fromLatin1(link.fallback) : stored;
}

QString makerSitesTip(Profile &profile)
{
    const QString driverMaker = url(profile, DriverMakerUrl);
    const QString controllerMaker = url(profile, ControllerMakerUrl);
    // Both addresses come through url(), so a fallback counts as a set address here as well.
    if (driverMaker.isEmpty() && controllerMaker.isEmpty())
        return QStringLiteral("No web site is set for the driver maker\nor the KELTO focuser controller maker:\n"
                              "set %1 and %2\nunder %3 \u2192 %4 in the settings file.")
            .arg(QLatin1String(DriverMakerUrl.name), QLatin1String(ControllerMakerUrl.name), PlatformDriverId, Subkey);
    // At least one address is set by now, so an empty one means exactly one site and the singular
    // wording. With just the driver maker's set, the tip has three lines: the singular heading,
    // the driver maker with its address, and the note that the controller maker has none.
    QStringList lines{driverMaker.isEmpty() || controllerMaker.isEmpty()
                          ? QStringLiteral("Click to visit the web site of")
                          : QStringLiteral("Click to visit the web sites of")};
    const auto site = [&lines](const QString &address, const char *maker) {
        if (!address.isEmpty())
            lines << QStringLiteral("the %1: %2").arg(QLatin1String(maker), address);
    };
    site(driverMaker, "driver maker");
    site(controllerMaker, "KELTO focuser controller maker");
    if (driverMaker.isEmpty())
        lines << QStringLiteral("(none is set for the driver maker)");
    if (controllerMaker.isEmpty())
        lines << QStringLiteral("(none is set for the KELTO focuser controller maker)");
    return lines.join(QLatin1Char('\n'));
}

} // namespace kelto::links
