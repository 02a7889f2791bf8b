#include "core/BufferedProfile.h"

namespace kelto {

QString BufferedProfile::keyOf(const QString &driverId, const QString &name, const QString &subkey)
{
    return driverId + QChar(0) + subkey + QChar(0) + name;
}

QString BufferedProfile::Read(const QString &driverId, const QString &name, const QString &subkey)
{
    const auto it = m_values.constFind(keyOf(driverId, name, subkey));
    return it != m_values.constEnd() ? *it : m_under.Read(driverId, name, subkey);
}

void BufferedProfile::Write(const QString &driverId, const QString &name, const QString &value,
                            const QString &subkey)
{
    m_values.insert(keyOf(driverId, name, subkey), value);
    m_writes.append({driverId, name, value, subkey});
}

void BufferedProfile::commit()
{
    const QList<PendingWrite> writes = std::exchange(m_writes, {});
    m_values.clear();
    if (!m_deviceType.isNull())
        m_under.SetDeviceType(std::exchange(m_deviceType, QString()));
    for (const auto &[driverId, description] : std::exchange(m_registrations, {}))
        m_under.Register(driverId, description);
    for (const PendingWrite &w : writes)
        m_under.Write(w.driverId, w.name, w.value, w.subkey);
}

} // namespace kelto
