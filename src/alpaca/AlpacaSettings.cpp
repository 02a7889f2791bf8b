// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/AlpacaSettings.h"

#include "core/DriverError.h"
#include "core/Profile.h"
#include "core/TextFormat.h"

#include <QRegularExpression>
#include <QUuid>

#include <array>

namespace kelto::alpaca {

namespace {

using Key = platform::SectionKey<AlpacaSettings>;

// Each row pairs a key and its default text with a converter that fills one field and returns
// false for text it cannot read. The default texts repeat the initialisers in AlpacaSettings, such
// as "11111" for port, so a change to one has to be made in both.
const std::array Keys{
    Key{u"BindAddress", u"127.0.0.1",
        [](const QString &t, AlpacaSettings &s) { return parseBindAddress(t, s.bindAddress); }},
    Key{u"Port", u"11111", [](const QString &t, AlpacaSettings &s) { return parsePort(t, s.port); }},
    Key{u"DiscoveryPort", u"32227", [](const QString &t, AlpacaSettings &s) { return parsePort(t, s.discoveryPort); }},
    Key{u"AllowedHosts", u"", [](const QString &t, AlpacaSettings &s) { return parseHostList(t, s.allowedHosts); }},
    Key{u"AllowRemoteSetup", u"False",
        [](const QString &t, AlpacaSettings &s) {
            const auto allowed = text::toBool(t);
            // Text that is no boolean leaves remote setup off, and the false returned next reports
            // it as not converted.
            s.allowRemoteSetup = allowed.value_or(false);
            return allowed.has_value();
        }},
};

const QString Label = QStringLiteral("Alpaca");
const QString UniqueIdKey = QStringLiteral("UniqueID");

} // namespace

bool parseHostList(const QString &text, QStringList &names)
{
    // First and last character must be a letter or digit: "a.lan" and "b" pass, "a.", "-a" and
    // "a:80" do not.
    static const QRegularExpression HostName(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9_.-]*[A-Za-z0-9])?$"));
    QStringList parsed;
    for (const QString &piece : text.split(u',')) {
        const QString name = piece.trimmed();
        // Empty pieces are skipped, so "a.lan,,b" gives two names and an empty text an empty list.
        if (name.isEmpty())
            continue;
        if (!HostName.match(name).hasMatch())
            return false;
        parsed << name;
    }
    // Assigned only once every piece has passed, so a failure leaves the caller's list as it was.
    names = parsed;
    return true;
}

AlpacaSettings loadAlpacaSettings(Profile &profile, QStringList &warnings)
{
    return platform::loadSection(profile, AlpacaSubkey, Label, Keys, warnings);
}

QString alpacaUniqueId(Profile &profile, QStringList &warnings)
{
    // Made ahead of the try block, so there is an ID to return even when the read or the write
    // throws.
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        const QString stored = profile.Read(PlatformDriverId, UniqueIdKey, AlpacaSubkey).trimmed();
        if (!stored.isEmpty())
            return stored;
        profile.Write(PlatformDriverId, UniqueIdKey, made, AlpacaSubkey);
    } catch (const DriverError &e) {
        // An ID for this run only; a store that could not be read is never
        // written over with a new one.
        warnings << platform::storeFailure(Label, UniqueIdKey, e.description());
    }
    return made;
}

} // namespace kelto::alpaca
