// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/IndiSettings.h"

#include "core/TextFormat.h"
#include "platform/PlatformSettings.h"

#include <array>

namespace kelto::indi {

namespace {

using Key = platform::SectionKey<IndiSettings>;

// Describes the section as a table of keys, each with its default text and a converter that fills
// one field of IndiSettings, and leaves the reading to the shared section loader. A converter
// returns false for a text it cannot read; loadFlag then leaves the flag as it was.
bool loadFlag(const QString &text, bool &flag)
{
    const auto value = text::toBool(text);
    if (value)
        flag = *value;
    return value.has_value();
}

// These default texts match the initializers in IndiSettings; change both together.
const std::array Keys{
    Key{u"Enabled", u"True", [](const QString &t, IndiSettings &s) { return loadFlag(t, s.enabled); }},
    Key{u"BindAddress", u"127.0.0.1",
        [](const QString &t, IndiSettings &s) { return platform::parseBindAddress(t, s.bindAddress); }},
    Key{u"Port", u"7625", [](const QString &t, IndiSettings &s) { return platform::parsePort(t, s.port); }},
};

} // namespace

IndiSettings loadIndiSettings(Profile &profile, QStringList &warnings)
{
    return platform::loadSection(profile, IndiSubkey, QStringLiteral("INDI"), Keys, warnings);
}

} // namespace kelto::indi
