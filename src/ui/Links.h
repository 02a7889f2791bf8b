// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace kelto {

class Profile;

// The web addresses behind the hand box's pictures.  They are the
// installation's settings, not the driver's, so they live under their own
// ID beside the driver's keys.
namespace links {

inline const QString Subkey = QStringLiteral("Links");

struct Link {
    const char *name;
    const char *fallback; // used when nothing is stored; empty: no address
};

inline constexpr Link DriverMakerUrl{"DriverMakerUrl", ""};
inline constexpr Link ControllerMakerUrl{"ControllerMakerUrl", ""};
inline constexpr Link AscomUrl{"AscomUrl", "https://ascom-standards.org/"};

// The stored address (blanks trimmed), or the link's fallback when none is
// stored.  A profile failure throws DriverError.
QString url(Profile &profile, const Link &link);

// The maker logo's tooltip: the sites a click opens, or how to set them
// when none is.  A profile failure throws DriverError.
QString makerSitesTip(Profile &profile);

} // namespace links
} // namespace kelto
