// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Profile.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstddef>

// The settings of the platform's own layers (network interfaces, port
// map), kept apart from the driver's own keys, which the settings code
// defines and migrates.  Each layer has its section (subkey) below one driver ID.
namespace kelto::platform {

// One key of a section: its name, the default written for the operator to
// find, and the conversion of the stored text into the section's settings
// (false if it does not convert).
template <class Settings>
struct SectionKey {
    QStringView name;
    QStringView defaultText;
    bool (*load)(const QString &text, Settings &settings);
};

// The stored text of a key; a key not yet in the store gets its default
// written.  A store failure is a warning ("<label> setting <name>: ...") and
// gives the default.
QString readSectionKey(Profile &profile, const QString &subkey, const QString &label, const QString &name,
                       const QString &defaultText, QStringList &warnings);

// A line for `warnings` naming the key and what the store said.
QString storeFailure(const QString &label, const QString &name, const QString &why);

// Every key of a section.  A stored text that does not convert is left
// alone and the default is used, with a line in `warnings` naming key and
// text: the layer still starts.
template <class Settings, std::size_t N>
Settings loadSection(Profile &profile, const QString &subkey, const QString &label,
                     const std::array<SectionKey<Settings>, N> &keys, QStringList &warnings)
{
    Settings settings;
    for (const SectionKey<Settings> &key : keys) {
        const QString name = key.name.toString();
        const QString defaultText = key.defaultText.toString();
        const QString text = readSectionKey(profile, subkey, label, name, defaultText, warnings);
        if (!key.load(text, settings)) {
            warnings
                << QStringLiteral("%1 setting %2: \"%3\" is not valid, using %4").arg(label, name, text, defaultText);
            key.load(defaultText, settings);
        }
    }
    return settings;
}

// "127.0.0.1", "0.0.0.0", "::", "::1" or any literal address; host names
// are not resolved.
bool parseBindAddress(const QString &text, QHostAddress &address);
// "0" to "65535".
bool parsePort(const QString &text, quint16 &port);

} // namespace kelto::platform
