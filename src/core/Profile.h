// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace kelto {

// The settings the driver's platform layer keeps for itself (the port map,
// the web links, the network interfaces) live under this driver ID, apart
// from the driver's own.
inline const QString PlatformDriverId = QStringLiteral("kelto-focuser.platform");

// Calls of a Profile meant to land together: the device type (when not
// null), the registrations and the writes, applied in that order.
struct ProfileBatch {
    struct Write {
        QString driverId, name, value, subkey;
    };
    QString deviceType;
    QList<std::pair<QString, QString>> registrations; // driver ID, description
    QList<Write> writes;

    bool isEmpty() const { return deviceType.isNull() && registrations.isEmpty() && writes.isEmpty(); }
};

// The settings store the driver reads and writes: text values keyed by
// (driver ID, subkey, name).  A name never written reads as the empty text.
// Every operation may throw DriverError.
class Profile {
public:
    virtual ~Profile() = default;

    virtual void SetDeviceType(const QString &deviceType) = 0;
    virtual void Register(const QString &driverId, const QString &description) = 0;
    virtual QString Read(const QString &driverId, const QString &name, const QString &subkey = QString()) = 0;
    virtual void Write(const QString &driverId, const QString &name, const QString &value,
                       const QString &subkey = QString()) = 0;

    // The batch's calls in order.  A store that keeps a file writes them in
    // one go, so that an interruption leaves all of them or none.
    virtual void writeBatch(const ProfileBatch &batch)
    {
        if (!batch.deviceType.isNull())
            SetDeviceType(batch.deviceType);
        for (const auto &[driverId, description] : batch.registrations)
            Register(driverId, description);
        for (const ProfileBatch::Write &w : batch.writes)
            Write(w.driverId, w.name, w.value, w.subkey);
    }

    // Where the store keeps its values (its settings file), for messages;
    // empty for a store without one.
    virtual QString location() const { return {}; }

    // The last Write or writeBatch that returned put its values into the
    // store's file.  False when they were stored already (nothing was
    // written), when the file could not be used and they are held in
    // memory, or when they are held back for a later batch.  A store
    // without a file of its own: every write that returns.
    virtual bool lastWriteReachedFile() const { return true; }

    // Values written are held in memory only, waiting for the file to be
    // usable again.
    virtual bool holdsUnwritten() const { return false; }

    // The values read again from where the store keeps them, replacing the
    // ones read before; nothing changes when they cannot be read, or when
    // values written are still held back from the store's file (they would
    // be lost).  Throws DriverError then.
    virtual void reread() {}

    // Keeps a copy of the store as it stands now, named after `label` (the
    // settings version whose values are about to be replaced).  Returns
    // where the copy went; empty when there is nothing to copy.
    virtual QString keepCopy(const QString &label)
    {
        Q_UNUSED(label);
        return {};
    }
};

} // namespace kelto
