// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SettingsMigration.h"

#include "core/Profile.h"
#include "core/SettingValues.h"

namespace kelto::settings {

namespace {

// "If RegVer is `from`, write RegVer `to`."
void relabel(Profile &p, const char *from, const char *to)
{
    if (readText(p, RegVer) == QLatin1String(from))
        writeText(p, RegVer, QString::fromLatin1(to));
}

template <typename Order, typename WriteDefault>
void writeDefaults(Profile &p, const Order &order, WriteDefault writeDefault)
{
    // The values about to go are someone's settings (a newer driver's after
    // a downgrade, or a version mistyped by hand): a copy keeps them.
    const QString held = readText(p, RegVer);
    if (!held.isEmpty())
        p.keepCopy(held);
    writeText(p, RegVer, QString::fromLatin1(RegVer.mainDefault));
    for (const Setting *s : order)
        writeDefault(p, *s);
    writeDefault(p, ComPort);
    writeDefault(p, phaseSelect);
    for (int slot = 0; slot < 5; ++slot)
        writeDefault(p, DescriptionPosition(slot));
}

} // namespace

void runMainLadder(Profile &p)
{
    relabel(p, "5.0.11", "5.0.12");
    relabel(p, "5.0.12", "6.0.1");
    relabel(p, "6.0.0", "6.0.1");
    relabel(p, "6.0.1", "6.0.5");
    if (readText(p, RegVer) != QLatin1String(RegVer.mainDefault))
        writeDefaults(p, MainDefaultOrder, writeMainDefault);
}

void runClientLadder(Profile &p)
{
    relabel(p, "5.0.11", "5.0.12");
    relabel(p, "5.0.12", "6.0.0c");
    relabel(p, "6.0.0", "6.0.1");
    if (readText(p, RegVer) != QLatin1String(RegVer.clientDefault))
        writeDefaults(p, ClientDefaultOrder, writeClientDefault);
}

} // namespace kelto::settings
