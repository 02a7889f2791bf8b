// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Profile.h"

#include <QHash>

namespace kelto {

// A settings store that holds its calls back: reads see the buffered writes
// over the underlying store, and commit() hands them over as one batch
// (registration first, then the writes in their original order), which a
// store on a file writes at once.  Start-up migrates and loads through it,
// so a stored value that does not convert stops start-up before anything
// has been written, and an interrupted first start leaves the old file or
// the complete new one.
class BufferedProfile : public Profile {
public:
    explicit BufferedProfile(Profile &underlying) : m_under(underlying) {}

    void SetDeviceType(const QString &deviceType) override { m_batch.deviceType = deviceType; }
    void Register(const QString &driverId, const QString &description) override
    {
        m_batch.registrations.append({driverId, description});
    }
    QString Read(const QString &driverId, const QString &name, const QString &subkey = QString()) override;
    void Write(const QString &driverId, const QString &name, const QString &value,
               const QString &subkey = QString()) override;
    // Made at once: it is of the store as it stands, before the buffered
    // writes replace anything.
    QString keepCopy(const QString &label) override { return m_under.keepCopy(label); }
    QString location() const override { return m_under.location(); }
    // Held back until commit().
    bool lastWriteReachedFile() const override { return false; }

    void commit();

private:
    static QString keyOf(const QString &driverId, const QString &name, const QString &subkey);

    Profile &m_under;
    ProfileBatch m_batch;
    QHash<QString, QString> m_values;
};

} // namespace kelto
