/*
 * Loads the Alpaca settings from the profile store and parses their text forms. loadAlpacaSettings
 * walks the Keys table and falls back to a row's default when the store fails or the text does not
 * convert, adding a warning, so the caller gets usable settings either way. The parse functions
 * change their output only on success.
 */
#include "platform/alpaca/AlpacaSettings.h"

#include "core/DriverError.h"
#include "core/Profile.h"
#include "platform/alpaca/RequestParsing.h"

#include <QRegularExpression>
#include <QUuid>

#include <array>

namespace kelto::alpaca {

namespace {

struct Key {
    QStringView name;
    QStringView defaultText;
    // Converts the stored text into the settings; false if it does not convert.
    bool (*load)(const QString &text, AlpacaSettings &settings);
};

// A further setting needs only a row here. Its default must convert with its own loader, as the
// result of that fallback is not checked.
const std::array Keys{
    Key{u"BindAddress", u"127.0.0.1",
        [](const QString &t, AlpacaSettings &s) { return parseBindAddress(t, s.bindAddress); }},
    Key{u"Port", u"11111", [](const QString &t, AlpacaSettings &s) { return parsePort(t, s.port); }},
    Key{u"DiscoveryPort", u"32227", [](const QString &t, AlpacaSettings &s) { return parsePort(t, s.discoveryPort); }},
    Key{u"AllowedHosts", u"", [](const QString &t, AlpacaSettings &s) { return parseHostList(t, s.allowedHosts); }},
};

const QString UniqueIdKey = QStringLiteral("UniqueID");

QString storeFailure(const QString &key, const DriverError &e)
{
    return QStringLiteral("Alpaca setting %1: the settings store failed: %2").arg(key, e.description());
}

} // namespace

bool parseBindAddress(const QString &text, QHostAddress &address)
{
    QHostAddress parsed;
    if (!parsed.setAddress(text.trimmed()))
        return false;
    address = parsed;
    return true;
}

// 0 and 65535 pass, 65536 does not.
bool parsePort(const QString &text, quint16 &port)
{
    const auto value = parseUInt32(text.trimmed());
    if (!value || *value > 65535)
        return false;
    port = quint16(*value);
    return true;
}

// Empty pieces are skipped: "a, ,b-1" gives "a" and "b-1". One bad name rejects the whole list.
bool parseHostList(const QString &text, QStringList &names)
{
    // A name must start and end with a letter or digit: "my-host" passes, "-host" does not.
    static const QRegularExpression HostName(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9_.-]*[A-Za-z0-9])?$"));
    QStringList parsed;
    for (const QString &piece : text.split(u',')) {
        const QString name = piece.trimmed();
        if (name.isEmpty())
            continue;
        if (!HostName.match(name).hasMatch())
            return false;
        parsed << name;
    }
    names = parsed;
    return true;
}

AlpacaSettings loadAlpacaSettings(Profile &profile, QStringList &warnings)
{
    AlpacaSettings settings;
    for (const Key &key : Keys) {
        const QString name = key.name.toString();
        QString text;
        try {
            text = profile.Read(PlatformDriverId, name, AlpacaSubkey);
            // Writes the default back, so that the key shows up in the store.
            if (text.isEmpty()) {
                text = key.defaultText.toString();
                profile.Write(PlatformDriverId, name, text, AlpacaSubkey);
            }
        } catch (const DriverError &e) {
            // A failed write lands here too; either way the loop goes on with the next key.
            warnings << storeFailure(name, e);
            text = key.defaultText.toString();
        }
        // The invalid text stays in the store; only the settings returned use the default.
        if (!key.load(text, settings)) {
            warnings << QStringLiteral("Alpaca setting %1: \"%2\" is not valid, using %3")
                            .arg(name, text,
                                 key.defaultText.isEmpty() ? QStringLiteral("none") : key.defaultText.toString());
            key.load(key.defaultText.toString(), settings);
        }
    }
    return settings;
}

// Returns the stored ID, or makes and stores one on first use, so that it stays the same from run
// to run.
QString alpacaUniqueId(Profile &profile, QStringList &warnings)
{
    // Made before the store is touched, so there is an ID to return whether reading or writing
    // fails.
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        const QString stored = profile.Read(PlatformDriverId, UniqueIdKey, AlpacaSubkey).trimmed();
        if (!stored.isEmpty())
            return stored;
        profile.Write(PlatformDriverId, UniqueIdKey, made, AlpacaSubkey);
    } catch (const DriverError &e) {
        // An ID for this run only; a store that could not be read is never
        // written over with a new one.
        warnings << storeFailure(UniqueIdKey, e);
    }
    return made;
}

} // namespace kelto::alpaca
