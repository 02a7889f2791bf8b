// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <utility>

namespace kelto::indi {

// One element of the INDI stream as it came in: its tag, its attributes in
// order, its text (what stood directly inside it) and its child elements.
//   <oneNumber name="FOCUS_ABSOLUTE_POSITION">1200</oneNumber>
//   -> {tag "oneNumber", attributes {name: ...}, text "1200"}
struct XmlElement {
    QString tag;
    QList<std::pair<QString, QString>> attributes;
    QString text;
    QList<XmlElement> children;

    // The value of an attribute, "" when it is not there.
    QString attribute(QStringView name) const
    {
        for (const auto &[n, v] : attributes)
            if (n == name)
                return v;
        return QString();
    }
};

} // namespace kelto::indi
