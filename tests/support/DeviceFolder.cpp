// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/DeviceFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace kelto::test {

// Builds a device tree in temporary folders out of symbolic links. add() makes a pseudo-terminal,
// keeps it in m_terminals for the life of the object and links the name to its slave path; the
// other adders vary the link's target or add a type file. A failure is reported to QTest, but the
// call still returns.
QString DeviceFolder::add(const QString &name)
{
    m_terminals.push_back(std::make_unique<PtyPair>());
    link(m_terminals.back()->slavePath(), name);
    return m_dir.filePath(name);
}

QString DeviceFolder::addSerialPort(const QString &name, int uartType)
{
    const QString path = add(name);
    QDir().mkpath(m_class.filePath(name));
    // For "ttyS0" and type 4, the file ttyS0/type holds "4" and a newline.
    QFile type(m_class.filePath(name + QStringLiteral("/type")));
    if (!type.open(QIODevice::WriteOnly) || type.write(QByteArray::number(uartType) + '\n') < 0)
        QTest::qFail(qPrintable(QStringLiteral("cannot write %1").arg(type.fileName())), __FILE__, __LINE__);
    return path;
}

void DeviceFolder::addDangling(const QString &name) { link(m_dir.filePath(QStringLiteral("gone")), name); }

void DeviceFolder::link(const QString &target, const QString &name)
{
    const QString path = m_dir.filePath(name);
    // QFile::link() makes no folders, so a name like "serial/by-id/x" needs its parents first.
    QDir().mkpath(QFileInfo(path).path());
    if (!QFile::link(target, path))
        QTest::qFail(qPrintable(QStringLiteral("cannot link %1").arg(path)), __FILE__, __LINE__);
}

} // namespace kelto::test
