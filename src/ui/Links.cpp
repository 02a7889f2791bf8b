#include "ui/Links.h"

#include "core/Profile.h"

namespace kelto::links {

QString url(Profile &profile, const Link &link)
{
    const QString stored = profile.Read(PlatformDriverId, QString::fromLatin1(link.name), Subkey).trimmed();
    return stored.isEmpty() ? QString::fromLatin1(link.fallback) : stored;
}

} // namespace kelto::links
