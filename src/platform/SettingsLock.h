// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace kelto {

// One driver per settings folder: an advisory lock (flock) on the file
// "profile.lock" in the folder, held from acquire() for as long as this
// object lives.  The system drops it when the process ends, however it ends,
// so a crash or a power cut leaves no stale lock behind.  The holder writes
// its process ID into the file, and where its INDI interface listens once it
// does, so that a second driver can name it and tell its clients where to go.
class SettingsLock {
public:
    // What the file says of the driver that holds the lock; empty fields
    // for what it has not written (yet).
    struct Holder {
        QString pid;
        QString indiAddress; // "127.0.0.1:7625"
    };

    explicit SettingsLock(QString directory);
    ~SettingsLock();
    SettingsLock(const SettingsLock &) = delete;
    SettingsLock &operator=(const SettingsLock &) = delete;

    QString filePath() const;

    // Takes the lock, creating the folder and the file when needed; the
    // holder when another process holds it.  Throws DriverError when the
    // file cannot be made or locked.
    std::optional<Holder> tryAcquire();
    // The same, throwing DriverError (heldMessage()) when it is held.
    void acquire();

    // The message that refuses a second driver on these settings, ending
    // with what to do about it.
    QString heldMessage(const Holder &holder,
                        const QString &whatToDo = QStringLiteral("Only one driver may use them at a time: close "
                                                                 "that one first")) const;

    // Written beside the process ID while the lock is held.
    void recordIndiAddress(const QString &address);

private:
    void write();

    QString m_directory;
    int m_fd = -1;
    QString m_indiAddress;
};

} // namespace kelto
