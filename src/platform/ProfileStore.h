#pragma once

#include "core/Profile.h"

#include <QList>
#include <QMap>
#include <QString>

namespace kelto {

// The settings store on disk: one human-readable JSON file,
//
//   { "<driver ID>": { "<subkey, \"\" for none>": { "<name>": "<text>" } } }
//
// kept whole in memory.  Every Write that changes a value rewrites the whole
// file atomically and durably before it returns (a temporary file, flushed
// and synced, renamed over the old one, then the folder synced), so a crash
// at any moment leaves the old or the new file; a Write of the text already
// stored touches nothing on disk, since the position is written about once a
// second and flash media wear out.
//
// Register records the driver's description and the device type given by
// SetDeviceType under the driver ID, in the reserved subkey "__registration"
// with the names "DeviceType" and "Description"; SetDeviceType alone only
// remembers its value until a driver ID is registered.
//
// A file that cannot be read or is not of the shape above is never replaced:
// load() throws, and so does every later write.
class ProfileStore : public Profile {
public:
    static inline const QString RegistrationSubkey = QStringLiteral("__registration");
    static inline const QString ErrorSource = QStringLiteral("kelto-focuser settings");

    explicit ProfileStore(QString directory = defaultDirectory());

    // $XDG_CONFIG_HOME/kelto-focuser, or ~/.config/kelto-focuser when the
    // variable is unset or empty.
    static QString defaultDirectory();

    QString filePath() const;

    // Reads the file; a missing file is an empty store.  Any other operation
    // loads first when this has not been called, so the file is never
    // written over unread.
    void load();

    void SetDeviceType(const QString &deviceType) override;
    void Register(const QString &driverId, const QString &description) override;
    QString Read(const QString &driverId, const QString &name, const QString &subkey = QString()) override;
    void Write(const QString &driverId, const QString &name, const QString &value,
               const QString &subkey = QString()) override;

private:
    using Section = QMap<QString, QString>; // name -> text
    using Driver = QMap<QString, Section>;  // subkey -> section
    using Values = QMap<QString, Driver>;   // driver ID -> subkeys

    struct Entry {
        QString driverId, subkey, name, value;
    };

    void ensureLoaded();
    // Applies the entries together: memory and disk change only when the
    // new file has been written.
    void store(const QList<Entry> &entries);
    void writeFile(const Values &values) const;
    [[noreturn]] void fail(const QString &what) const;

    QString m_directory;
    Values m_values;
    bool m_loaded = false;
    QString m_loadFailure; // non-empty after a failed load: writes refused
    QString m_deviceType;
    QString m_registeredId;
};

} // namespace kelto
