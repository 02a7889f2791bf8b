// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SettingsLock.h"

#include "core/DriverError.h"
#include "core/TextFormat.h"
#include "platform/ProfileStore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kelto {

namespace {

QString quoted(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

[[noreturn]] void refuse(const QString &text)
{
    throw DriverError(errors::ProfileFailed, ProfileStore::ErrorSource, text::sentence(text));
}

// The process ID the holder wrote, or empty while it has not written one
// yet.
QString holderOf(int fd)
{
    char buffer[32] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0)
        return {};
    const QByteArray text = QByteArray(buffer, n).trimmed();
    bool number = false;
    text.toLongLong(&number);
    return number ? QString::fromLatin1(text) : QString();
}

} // namespace

SettingsLock::SettingsLock(QString directory) : m_directory(std::move(directory)) {}

SettingsLock::~SettingsLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString SettingsLock::filePath() const { return m_directory + QStringLiteral("/profile.lock"); }

void SettingsLock::acquire()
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
        const QString holder = holderOf(fd);
        ::close(fd);
        if (error != EWOULDBLOCK)
            refuse(QStringLiteral("The lock file %1 cannot be locked: %2")
                       .arg(quoted(filePath()), QString::fromLocal8Bit(std::strerror(error))));
        const QString who = holder.isEmpty() ? QStringLiteral("Another kelto-focuser")
                                             : QStringLiteral("Another kelto-focuser (PID %1)").arg(holder);
        refuse(QStringLiteral("%1 is already running on the settings in %2. Only one driver may use them at a "
                              "time: close that one first")
                   .arg(who, quoted(m_directory)));
    }
    // A failed write leaves the lock in force; only a second driver's
    // message then lacks the number.
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    [[maybe_unused]] const bool written =
        ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) == pid.size();
    m_fd = fd;
}

} // namespace kelto
