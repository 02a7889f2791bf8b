// SPDX-License-Identifier: GPL-3.0-or-later
#include "PtyDevice.h"

#include <QFile>
#include <QSocketNotifier>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kelto::sim {

PtyDevice::PtyDevice(QString linkPath, QObject *parent) : QObject(parent), m_linkPath(std::move(linkPath)) {}

PtyDevice::~PtyDevice() { close(); }

bool PtyDevice::fail(const QString &what)
{
    m_error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    close();
    return false;
}

bool PtyDevice::open()
{
    close();
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0)
        return fail(QStringLiteral("posix_openpt"));
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return fail(QStringLiteral("grantpt/unlockpt"));
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        return fail(QStringLiteral("ptsname"));
    m_devicePath = QString::fromLocal8Bit(name);

    m_slaveHold = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_slaveHold < 0)
        return fail(QStringLiteral("open ") + m_devicePath);
    // No echo and no line editing: every byte passes as it is, in both
    // directions, until the driver sets the line up itself.
    termios tio{};
    if (::tcgetattr(m_slaveHold, &tio) != 0)
        return fail(QStringLiteral("tcgetattr"));
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    if (::tcsetattr(m_slaveHold, TCSANOW, &tio) != 0)
        return fail(QStringLiteral("tcsetattr"));

    if (!m_linkPath.isEmpty() && !createLink())
        return false;

    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyDevice::readAvailable);
    return true;
}

bool PtyDevice::createLink()
{
    const QByteArray link = QFile::encodeName(m_linkPath);
    struct stat st {};
    if (::lstat(link.constData(), &st) == 0) {
        // A link left behind by an earlier run is replaced; anything else at
        // that path is somebody's file and stays.
        if (!S_ISLNK(st.st_mode)) {
            errno = EEXIST;
            return fail(QStringLiteral("link ") + m_linkPath);
        }
        ::unlink(link.constData());
    }
    if (::symlink(QFile::encodeName(m_devicePath).constData(), link.constData()) != 0)
        return fail(QStringLiteral("link ") + m_linkPath);
    return true;
}

void PtyDevice::removeLink()
{
    if (m_linkPath.isEmpty() || m_devicePath.isEmpty())
        return;
    // Only our own link: another simulator may have taken the path since.
    const QByteArray link = QFile::encodeName(m_linkPath);
    char target[256];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n > 0 && QByteArray(target, n) == QFile::encodeName(m_devicePath))
        ::unlink(link.constData());
}

void PtyDevice::close()
{
    // Once closed, the link path may already belong to another simulator
    // whose terminal got our old number.
    if (m_master < 0 && m_slaveHold < 0)
        return;
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    removeLink();
    if (m_slaveHold >= 0)
        ::close(m_slaveHold);
    if (m_master >= 0)
        ::close(m_master);
    m_slaveHold = -1;
    m_master = -1;
}

void PtyDevice::write(const QByteArray &bytes)
{
    if (m_master < 0)
        return;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

void PtyDevice::readAvailable()
{
    if (m_master < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            emit received(QByteArray(buffer, n));
            if (m_master < 0) // a handler closed the terminal
                return;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && m_notifier) {
            // A master that reports errors would keep the notifier firing.
            qWarning("kelto-sim: reading the terminal failed: %s", std::strerror(errno));
            m_notifier->setEnabled(false);
        }
        return;
    }
}

} // namespace kelto::sim
