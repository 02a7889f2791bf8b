// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/Publisher.h"

#include "indi/PropertyXml.h"

namespace kelto::indi {

namespace {

// Keeps the list of properties last told to clients and compares each new list with it by name,
// writing only the elements that make up the difference. Definitions and lookups are answered from
// that same list, so they show what was last published.
const Property *findIn(const QList<Property> &list, QStringView name)
{
    for (const Property &p : list)
        if (p.name == name)
            return &p;
    return nullptr;
}

} // namespace

QByteArray Publisher::publish(const QList<Property> &now, const QString &timestamp, QStringView answered)
{
    QByteArray out;
    // Names missing from the new list are removed before anything is defined or updated.
    for (const Property &old : m_known)
        if (!findIn(now, old.name))
            out += xml::remove(m_device, old.name, timestamp);
    for (const Property &p : now) {
        const Property *old = findIn(m_known, p.name);
        if (!old) {
            out += xml::define(m_device, p, timestamp);
        } else if (!sameDefinition(*old, p)) {
            // A definition cannot be changed in place: clients drop the old
            // one and take the new one whole.
            out += xml::remove(m_device, p.name, timestamp);
            out += xml::define(m_device, p, timestamp);
        } else if (!(*old == p) || (!answered.isEmpty() && p.name == answered)) {
            out += xml::update(m_device, p, timestamp);
        }
    }
    // Replaced only after the comparison, because the old pointers above point into m_known.
    m_known = now;
    return out;
}

QByteArray Publisher::definitions(QStringView name, const QString &timestamp) const
{
    // Stays empty when no known property has the name.
    QByteArray out;
    for (const Property &p : m_known)
        if (name.isEmpty() || p.name == name)
            out += xml::define(m_device, p, timestamp);
    return out;
}

// The pointer leads into m_known, so it must not be kept across a publish().
const Property *Publisher::find(QStringView name) const { return findIn(m_known, name); }

} // namespace kelto::indi
