// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Profile.h"

#include <QStringList>

namespace kelto::test {

// Passes everything to a real store and remembers the writes in order, so a
// test can check the order in which a procedure writes its keys.
class RecordingProfile : public Profile {
public:
    explicit RecordingProfile(Profile &store) : m_store(store) {}

    void SetDeviceType(const QString &t) override { m_store.SetDeviceType(t); }
    void Register(const QString &id, const QString &d) override { m_store.Register(id, d); }
    QString Read(const QString &id, const QString &name, const QString &subkey = QString()) override
    {
        return m_store.Read(id, name, subkey);
    }
    void Write(const QString &id, const QString &name, const QString &value, const QString &subkey = QString()) override
    {
        m_store.Write(id, name, value, subkey);
        writes << (subkey.isEmpty() ? name : subkey + QLatin1Char('\\') + name) + QLatin1Char('=') + value;
    }

    QString location() const override { return m_store.location(); }
    bool lastWriteReachedFile() const override { return m_store.lastWriteReachedFile(); }

    // "Name=value" or "Capabilities\Name=value", in write order.
    QStringList writes;

private:
    Profile &m_store;
};

} // namespace kelto::test
