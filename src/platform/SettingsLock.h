// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace kelto {

// One driver per settings folder: an advisory lock (flock) on the file
// "profile.lock" in the folder, held from acquire() for as long as this
// object lives.  The system drops it when the process ends, however it ends,
// so a crash or a power cut leaves no stale lock behind.  The holder writes
// its process ID into the file, so that a second driver can name it.
class SettingsLock {
public:
    explicit SettingsLock(QString directory);
    ~SettingsLock();
    SettingsLock(const SettingsLock &) = delete;
    SettingsLock &operator=(const SettingsLock &) = delete;

    QString filePath() const;

    // Takes the lock, creating the folder and the file when needed.  Throws
    // DriverError when another process holds it (the message names its
    // process ID) or when the file cannot be made or locked.
    void acquire();

private:
    QString m_directory;
    int m_fd = -1;
};

} // namespace kelto
