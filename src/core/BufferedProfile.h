#pragma once

#include "core/Profile.h"

#include <QHash>
#include <QList>

namespace kelto {

// A settings store that holds its writes back: reads see the buffered
// writes over the underlying store, and commit() replays them (registration first) in
// their original order.  Start-up migrates and loads through it, so a stored value
// that does not convert stops start-up before anything has been written.
class BufferedProfile : public Profile {
public:
    explicit BufferedProfile(Profile &underlying) : m_under(underlying) {}

    void SetDeviceType(const QString &deviceType) override { m_deviceType = deviceType; }
    void Register(const QString &driverId, const QString &description) override
    {
        m_registrations.append({driverId, description});
    }
    QString Read(const QString &driverId, const QString &name, const QString &subkey = QString()) override;
    void Write(const QString &driverId, const QString &name, const QString &value,
               const QString &subkey = QString()) override;

    void commit();

private:
    struct PendingWrite {
        QString driverId, name, value, subkey;
    };
    static QString keyOf(const QString &driverId, const QString &name, const QString &subkey);

    Profile &m_under;
    QString m_deviceType;
    QList<std::pair<QString, QString>> m_registrations;
    QList<PendingWrite> m_writes;
    QHash<QString, QString> m_values;
};

} // namespace kelto
