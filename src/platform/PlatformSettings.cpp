// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PlatformSettings.h"

#include "core/DriverError.h"
#include "core/Profile.h"

namespace kelto::platform {

// Reads and checks the stored texts of the platform's own settings. Store failures end as warning
// lines, so a layer can go on with its defaults.
QString storeFailure(const QString &label, const QString &name, const QString &why)
{
    return QStringLiteral("%1 setting %2: the settings store failed: %3").arg(label, name, why);
}

QString readSectionKey(Profile &profile, const QString &subkey, const QString &label, const QString &name,
                       const QString &defaultText, QStringList &warnings)
{
    try {
        // An empty stored text counts as missing, so the default is written over it.
        const QString text = profile.Read(PlatformDriverId, name, subkey);
        if (!text.isEmpty())
            return text;
        profile.Write(PlatformDriverId, name, defaultText, subkey);
    } catch (const DriverError &e) {
        warnings << storeFailure(label, name, e.description());
    }
    return defaultText;
}

bool parseBindAddress(const QString &text, QHostAddress &address)
{
    // Parsed into a local first, so a bad text leaves `address` as it was.
    QHostAddress parsed;
    if (!parsed.setAddress(text.trimmed()))
        return false;
    address = parsed;
    return true;
}

bool parsePort(const QString &text, quint16 &port)
{
    const QString digits = text.trimmed();
    // Five digits give at most 99999, so the sum below cannot overflow before the range check.
    if (digits.isEmpty() || digits.size() > 5)
        return false;
    quint32 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > 65535)
        return false;
    port = quint16(value);
    return true;
}

} // namespace kelto::platform
