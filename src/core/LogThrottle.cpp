// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/LogThrottle.h"

namespace kelto {

// Writes the first line of a kind at once, then only counts until the interval has passed. The
// count goes out with the next line written, not on a timer.
const QLoggingCategory &LogThrottle::defaultCategory() { return *QLoggingCategory::defaultCategory(); }

void LogThrottle::write(QtMsgType type, const QString &kind, const QString &text)
{
    Kind &k = m_kinds[kind];
    // The timer is invalid until a first line of this kind is written.
    if (k.since.isValid() && k.since.elapsed() < m_interval.count()) {
        ++k.heldBack;
        return;
    }
    const QString line =
        k.heldBack > 0 ? text + QStringLiteral(" (%1 more like it since the last such line)").arg(k.heldBack) : text;
    if (type == QtInfoMsg)
        qCInfo(m_category).noquote() << line;
    else
        qCWarning(m_category).noquote() << line;
    k.heldBack = 0;
    k.since.start();
}

} // namespace kelto
