// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BindFailure.h"

#include "core/Messages.h"

#include <QDebug>

namespace kelto {

// Turns two facts about the run, whether it has a display and whether it serves standard input and
// output, into a policy, and later turns that policy into a log line or a message and an exit
// status or nullopt.
BindFailurePolicy bindFailurePolicy(bool noDisplay, bool servedOnStdio)
{
    // Tested first, so with both arguments true the result is LogOnly and a missing display does
    // not end the run.
    if (servedOnStdio)
        return BindFailurePolicy::LogOnly;
    return noDisplay ? BindFailurePolicy::Stop : BindFailurePolicy::TellOperator;
}

std::optional<int> onBindFailure(BindFailurePolicy policy, const QString &interfaceName, const QString &reason,
                                 Messages &messages)
{
    switch (policy) {
    case BindFailurePolicy::LogOnly:
        qWarning().noquote() << QStringLiteral("%1; going on without the %2 interface").arg(reason, interfaceName);
        return std::nullopt;
    case BindFailurePolicy::Stop:
        qCritical().noquote() << QStringLiteral("No %1 client could reach the driver, so it stops").arg(interfaceName);
        return 1;
    // Leaves the switch for the message below; the other policies have already returned.
    case BindFailurePolicy::TellOperator: break;
    }
    messages.show(QStringLiteral("%1.\nNo %2 client can reach the driver; the hand box works as usual.")
                      .arg(reason, interfaceName),
                  QString(), Messages::Icon::Warning);
    return std::nullopt;
}

} // namespace kelto
