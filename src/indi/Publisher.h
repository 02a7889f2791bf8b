// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "indi/Property.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

namespace kelto::indi {

// What the clients have been told about a device's properties, and what
// tells them about a change: a definition for a new property (or one whose
// definition changed, after its removal), an update for a changed state or
// value, a removal for one that is gone.  Unchanged properties cost nothing.
class Publisher {
public:
    explicit Publisher(QString device) : m_device(std::move(device)) {}

    // The elements that bring clients from what they were told to `now`
    // (properties in definition order); from then on `now` is what they know.
    // The property named `answered`, a request's answer, is updated even
    // when nothing about it changed.
    QByteArray publish(const QList<Property> &now, const QString &timestamp, QStringView answered = {});

    // Definitions of what clients know, for a client that asks: all, or the
    // one named ("" for all).
    QByteArray definitions(QStringView name, const QString &timestamp) const;

    // The property as clients know it, or null when it is not defined.
    const Property *find(QStringView name) const;

    const QString &device() const { return m_device; }

private:
    QString m_device;
    QList<Property> m_known;
};

} // namespace kelto::indi
