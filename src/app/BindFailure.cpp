// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BindFailure.h"

#include "core/Messages.h"

#include <QDebug>

namespace kelto {

std::optional<int> onBindFailure(ClientInterface which, bool noDisplay, const QString &reason, Messages &messages)
{
    if (which == ClientInterface::Optional) {
        qWarning().noquote() << reason + QStringLiteral("; going on without it");
        return std::nullopt;
    }
    if (noDisplay) {
        qCritical().noquote() << QStringLiteral("No client could reach the driver, so it stops");
        return 1;
    }
    messages.show(reason + QStringLiteral(".\nNo client can reach the driver; the hand box works as usual."),
                  QString(), Messages::Icon::Warning);
    return std::nullopt;
}

} // namespace kelto
