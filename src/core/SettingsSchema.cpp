// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SettingsSchema.h"

#include "core/DriverState.h"

namespace kelto::settings {

// An empty subkey puts the setting directly under the driver ID.
QString Setting::subkey() const { return capabilities ? CapabilitiesSubkey : QString(); }

// Meant for messages; the store itself is addressed by key() and subkey() separately.
QString Setting::shownName() const { return capabilities ? CapabilitiesSubkey + QLatin1Char('\\') + key() : key(); }

namespace {
constexpr std::array<const char *, 5> DescriptionNames{"DescriptionPosition0", "DescriptionPosition1",
                                                       "DescriptionPosition2", "DescriptionPosition3",
                                                       "DescriptionPosition4"};
}

Setting DescriptionPosition(int slot)
{
    // at() throws std::out_of_range for a slot outside 0 to 4; -1 becomes a huge size_t and is
    // refused too.
    return Setting{DescriptionNames.at(static_cast<size_t>(slot)), false, Type::Text, NoDescription, NoDescription};
}

} // namespace kelto::settings
