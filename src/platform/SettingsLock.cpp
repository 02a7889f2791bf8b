// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SettingsLock.h"

#include "core/DriverError.h"
#include "core/TextFormat.h"
#include "platform/ProfileStore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace kelto {

namespace {

// The file's second line: "INDI 127.0.0.1:7625".
const QByteArray IndiTag = "INDI ";

QString quoted(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

[[noreturn]] void refuse(const QString &text)
{
    throw DriverError(errors::ProfileFailed, ProfileStore::ErrorSource, text::sentence(text));
}

// What the holder wrote: its process ID on the first line (nothing while
// it has not written one yet), where its INDI interface listens on another.
SettingsLock::Holder holderOf(int fd)
{
    char buffer[256] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    SettingsLock::Holder holder;
    if (n <= 0)
        return holder;
    const QList<QByteArray> lines = QByteArray(buffer, n).split('\n');
    const QByteArray pid = lines.value(0).trimmed();
    bool number = false;
    pid.toLongLong(&number);
    if (number)
        holder.pid = QString::fromLatin1(pid);
    for (const QByteArray &line : lines)
        if (line.startsWith(IndiTag))
            holder.indiAddress = QString::fromUtf8(line.mid(IndiTag.size()).trimmed());
    return holder;
}

} // namespace

SettingsLock::SettingsLock(QString directory) : m_directory(std::move(directory)) {}

SettingsLock::~SettingsLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString SettingsLock::filePath() const { return m_directory + QStringLiteral("/profile.lock"); }

std::optional<SettingsLock::Holder> SettingsLock::tryAcquire()
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(m_directory).toStdString()), ec);
    if (ec)
        refuse(QStringLiteral("The settings folder %1 cannot be created: %2")
                   .arg(quoted(m_directory), QString::fromStdString(ec.message())));

    // Close-on-exec: a browser started for the operator must not inherit
    // the lock and hold it after the driver has gone.
    const int fd = ::open(QFile::encodeName(filePath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        refuse(QStringLiteral("The lock file %1 cannot be opened: %2")
                   .arg(quoted(filePath()), QString::fromLocal8Bit(std::strerror(errno))));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        const Holder holder = holderOf(fd);
        ::close(fd);
        if (error != EWOULDBLOCK)
            refuse(QStringLiteral("The lock file %1 cannot be locked: %2")
                       .arg(quoted(filePath()), QString::fromLocal8Bit(std::strerror(error))));
        return holder;
    }
    m_fd = fd;
    write();
    return std::nullopt;
}

void SettingsLock::acquire()
{
    if (const auto holder = tryAcquire())
        refuse(heldMessage(*holder));
}

QString SettingsLock::heldMessage(const Holder &holder, const QString &whatToDo) const
{
    const QString who = holder.pid.isEmpty() ? QStringLiteral("Another kelto-focuser")
                                             : QStringLiteral("Another kelto-focuser (PID %1)").arg(holder.pid);
    return QStringLiteral("%1 is already running on the settings in %2. %3").arg(who, quoted(m_directory), whatToDo);
}

void SettingsLock::recordIndiAddress(const QString &address)
{
    m_indiAddress = address;
    if (m_fd >= 0)
        write();
}

void SettingsLock::write()
{
    // A failed write leaves the lock in force; only a second driver's
    // message then lacks what it would have named.
    QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    if (!m_indiAddress.isEmpty())
        text += IndiTag + m_indiAddress.toUtf8() + '\n';
    [[maybe_unused]] const bool written =
        ::ftruncate(m_fd, 0) == 0 && ::pwrite(m_fd, text.constData(), size_t(text.size()), 0) == text.size();
}

} // namespace kelto
