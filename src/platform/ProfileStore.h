// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Profile.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

namespace kelto {

// The settings store on disk: one human-readable JSON file,
//
//   { "<driver ID>": { "<subkey, \"\" for none>": { "<name>": "<text>" } } }
//
// Every write reads the file as it stands on disk, changes only its own
// keys and rewrites the whole file atomically and durably before it returns
// (a temporary file, flushed and synced, renamed over the old one, then the
// folder synced), so a crash at any moment leaves the old or the new file,
// and a hand edit made meanwhile survives.  A write that changes nothing on
// disk touches nothing, since the position is written about once a second
// and flash media wear out.  Reads answer from the values as last read or
// written.
//
// Register records the driver's description and the device type given by
// SetDeviceType under the driver ID, in the reserved subkey "__registration"
// with the names "DeviceType" and "Description"; SetDeviceType alone only
// remembers its value until a driver ID is registered.
//
// Only a regular file of at most MaxFileBytes is read: a FIFO would block
// and a device would never end.  A file that cannot be read or is not of the
// shape above is never replaced: load() throws, and so does every later
// write.  When a file that loaded later stops loading (a hand edit half
// done, say), writes leave it as it is, the notice hears of it once, and the
// values written meanwhile reach the file with the first write that finds
// it usable again.
class ProfileStore : public Profile {
public:
    static inline const QString RegistrationSubkey = QStringLiteral("__registration");
    static inline const QString ErrorSource = QStringLiteral("kelto-focuser settings");
    static constexpr qint64 MaxFileBytes = 1024 * 1024;

    explicit ProfileStore(QString directory = defaultDirectory());

    // $XDG_CONFIG_HOME/kelto-focuser, or ~/.config/kelto-focuser when the
    // variable is unset, empty or not an absolute path.
    static QString defaultDirectory();

    QString directory() const { return m_directory; }
    QString filePath() const;

    // Reads the file; a missing file is an empty store.  Any other operation
    // loads first when this has not been called, so the file is never
    // written over unread.
    void load();

    // Where the store tells that a write found the file unusable; the log
    // when none is set.
    void setNotice(std::function<void(const QString &)> notice) { m_notice = std::move(notice); }

    void SetDeviceType(const QString &deviceType) override;
    void Register(const QString &driverId, const QString &description) override;
    QString Read(const QString &driverId, const QString &name, const QString &subkey = QString()) override;
    void Write(const QString &driverId, const QString &name, const QString &value,
               const QString &subkey = QString()) override;
    // The whole batch in one file write.
    void writeBatch(const ProfileBatch &batch) override;
    // The file as it stands, copied to "profile.json.<label>.bak" beside it,
    // the label cleaned to letters, digits and dots (a "-2", "-3", ... before
    // ".bak" keeps an earlier copy).  Throws when the copy cannot be made.
    QString keepCopy(const QString &label) override;
    QString location() const override { return filePath(); }
    bool lastWriteReachedFile() const override { return m_lastWriteReachedFile; }
    bool holdsUnwritten() const override { return !m_unwritten.isEmpty(); }
    void reread() override;

private:
    using Section = QMap<QString, QString>; // name -> text
    using Driver = QMap<QString, Section>;  // subkey -> section
    using Values = QMap<QString, Driver>;   // driver ID -> subkeys

    struct Entry {
        QString driverId, subkey, name, value;
    };

    // The file as it stands on disk.
    struct Disk {
        enum class State { Missing, Parsed, Unusable };
        State state = State::Missing;
        Values values;
        QString problem; // why it is unusable
    };

    void ensureLoaded();
    Disk readDisk() const;
    // Applies the entries together: memory and disk change only when the
    // new file has been written.
    void store(const QList<Entry> &entries);
    void writeFile(const Values &values) const;
    void writeAtomically(const QString &path, const QByteArray &bytes) const;
    [[noreturn]] void fail(const QString &path, const QString &what) const;

    QString m_directory;
    Values m_values;
    bool m_loaded = false;
    QString m_loadFailure;    // non-empty after a failed load: writes refused
    QList<Entry> m_unwritten; // written while the file was unusable
    bool m_toldUnusable = false;
    bool m_lastWriteReachedFile = false;
    std::function<void(const QString &)> m_notice;
    QString m_deviceType;
    QString m_registeredId;
};

} // namespace kelto
