// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SerialDeviceList.h"

#include "platform/PortMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace kelto {

namespace {

// Finds the serial device files below m_root and words them as a hint for a COM number whose
// default device is missing. present() works from folder listings, and the order of its passes is
// the order of the result. An adapter can appear twice, once by its by-id link and once by its
// ttyUSB or ttyACM name. Nothing is cached, so each call sees the folders as they are at that
// moment.
const QString DevFolder = QStringLiteral("/dev");

// Entries that lead to a device; a by-id link left behind by an adapter
// that was pulled out leads nowhere.
QStringList existingEntries(const QDir &dir)
{
    QStringList names;
    // Without QDir::System the listing would leave out device nodes, which are neither regular
    // files nor folders.
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QFileInfo info(dir.filePath(name));
        if (info.exists() && !info.isDir())
            names << name;
    }
    return names;
}

// "ttyUSB2" before "ttyUSB10".
QStringList numbered(const QStringList &names, const QString &stem)
{
    // The anchors and the digits keep "ttyS" from taking in a name such as "ttySAC0". The stem
    // goes into the pattern unescaped, so it must hold no regular expression characters.
    const QRegularExpression pattern(QStringLiteral("^%1(\\d+)$").arg(stem));
    QList<std::pair<int, QString>> found;
    for (const QString &name : names) {
        const auto match = pattern.match(name);
        if (match.hasMatch())
            found.append({match.captured(1).toInt(), name});
    }
    std::sort(found.begin(), found.end());
    QStringList sorted;
    for (const auto &entry : found)
        sorted << entry.second;
    return sorted;
}

} // namespace

SerialDeviceList::SerialDeviceList(QString root, QString ttyClass)
    : m_root(std::move(root)), m_ttyClass(std::move(ttyClass))
{
}

bool SerialDeviceList::hasUart(const QString &name) const
{
    QFile type(m_ttyClass + QLatin1Char('/') + name + QStringLiteral("/type"));
    if (!type.open(QIODevice::ReadOnly))
        return false;
    bool number = false;
    // "4" counts as a UART and "0" does not; text that is no number fails through the flag.
    const int uart = type.readLine(16).trimmed().toInt(&number);
    return number && uart != 0;
}

QStringList SerialDeviceList::present() const
{
    const QDir byId(m_root + QStringLiteral("/serial/by-id"));
    QStringList devices;
    for (const QString &name : existingEntries(byId))
        devices << byId.filePath(name);
    const QDir root(m_root);
    const QStringList names = existingEntries(root);
    for (const QString &stem : {QStringLiteral("ttyUSB"), QStringLiteral("ttyACM")})
        for (const QString &name : numbered(names, stem))
            devices << root.filePath(name);
    for (const QString &name : numbered(names, QStringLiteral("ttyS")))
        if (hasUart(name))
            devices << root.filePath(name);
    return devices;
}

QString SerialDeviceList::hintFor(const PortMap &map, int com) const
{
    if (!PortMap::validCom(com) || map.isMapped(com))
        return {};
    // The default is a /dev name; it is looked for below this list's root.
    QString defaultPath = PortMap::defaultPath(com);
    // Only the leading "/dev" is exchanged: with the root "/tmp/dev", "/dev/ttyS0" becomes
    // "/tmp/dev/ttyS0".
    defaultPath.replace(0, DevFolder.size(), m_root);
    if (QFileInfo::exists(defaultPath))
        return {};
    return presentDevicesHint(present());
}

QString presentDevicesHint(const QStringList &present)
{
    if (present.isEmpty())
        return QStringLiteral("No serial device is present");
    return QStringLiteral("Serial devices present: ") + present.join(QStringLiteral(", "));
}

} // namespace kelto
