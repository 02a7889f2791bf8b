// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/BufferedProfile.h"

namespace kelto {

// Settings are buffered under one string key per value; the null characters keep the parts apart,
// so "ab" with "c" and "a" with "bc" differ.
QString BufferedProfile::keyOf(const QString &driverId, const QString &name, const QString &subkey)
{
    return driverId + QChar(0) + subkey + QChar(0) + name;
}

QString BufferedProfile::Read(const QString &driverId, const QString &name, const QString &subkey)
{
    const auto it = m_values.constFind(keyOf(driverId, name, subkey));
    return it != m_values.constEnd() ? *it : m_under.Read(driverId, name, subkey);
}

void BufferedProfile::Write(const QString &driverId, const QString &name, const QString &value, const QString &subkey)
{
    // A repeated key keeps only its latest value for reads, while the batch keeps both writes in
    // order.
    m_values.insert(keyOf(driverId, name, subkey), value);
    m_batch.writes.append({driverId, name, value, subkey});
}

void BufferedProfile::commit()
{
    // Emptied before the store is called, so a second commit() writes nothing again.
    const ProfileBatch batch = std::exchange(m_batch, {});
    m_values.clear();
    if (!batch.isEmpty())
        m_under.writeBatch(batch);
}

} // namespace kelto
