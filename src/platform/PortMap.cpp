// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PortMap.h"

#include "core/Profile.h"
#include "core/SettingValues.h"
#include "core/TextFormat.h"

namespace kelto {

// Translates COM numbers into device paths, with entries in the settings store and a computed
// default for numbers without one. Lookups go through stored(), where an absent and a blank entry
// look the same. The profile is held by reference and must outlive the map.
PortMap::PortMap(Profile &profile) : m_profile(profile) {}

QString PortMap::entryName(int com) { return QStringLiteral("COM%1").arg(com); }

QString PortMap::devicePath(int com) const
{
    if (!validCom(com))
        return {};
    // COM3 without an entry gives /dev/ttyUSB2.
    const QString path = stored(com);
    return path.isEmpty() ? defaultPath(com) : path;
}

QString PortMap::stored(int com) const { return m_profile.Read(PlatformDriverId, entryName(com), Subkey).trimmed(); }

bool PortMap::isMapped(int com) const { return validCom(com) && !stored(com).isEmpty(); }

void PortMap::setDevicePath(int com, const QString &path)
{
    if (!validCom(com))
        return;
    // Nothing is deleted: an empty text is stored, and reads back as no entry.
    m_profile.Write(PlatformDriverId, entryName(com), path.trimmed(), Subkey);
}

QString PortMap::defaultPath(int com)
{
    if (!validCom(com))
        return {};
    return QStringLiteral("/dev/ttyUSB%1").arg(com - 1);
}

bool PortMap::storeChoice(Profile &profile, int com, const QString &path)
{
    // Numbers are compared, not texts, so a stored number is not rewritten just for its blank.
    if (text::toInt32(settings::readText(profile, settings::ComPort)) != com)
        settings::writeText(profile, settings::ComPort, QLatin1Char(' ') + text::fromInt(com));
    // Port 0 has been stored by now, but has no path to keep.
    if (!validCom(com))
        return false;
    PortMap map(profile);
    const QString trimmed = path.trimmed();
    if (trimmed == map.devicePath(com))
        return false;
    map.setDevicePath(com, trimmed);
    return true;
}

std::optional<QString> PortMap::refusedFromAfar(const QString &path)
{
    // "/dev/ttyACM0" passes, "/home/x" and "/dev/../home/x" are refused.
    if (path.isEmpty() || (path.startsWith(QStringLiteral("/dev/")) && !path.contains(QStringLiteral("/../"))))
        return std::nullopt;
    return QStringLiteral("From another computer, the device path must lie below /dev/");
}

std::optional<std::pair<int, QString>> PortMap::parseMapping(QString text)
{
    // Only the first '=' separates, so a path may contain more of them.
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    QString number = text.left(eq).trimmed();
    // "COM3=..." reads as naturally as "3=...".
    if (number.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        number = number.mid(3);
    bool ok = false;
    const int com = number.toInt(&ok);
    const QString path = text.mid(eq + 1).trimmed();
    if (!ok || !validCom(com) || path.isEmpty())
        return std::nullopt;
    return std::pair{com, path};
}

} // namespace kelto
