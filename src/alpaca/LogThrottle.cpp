/*
 * Logs a warning unless one of its kind was written within the interval; the others are only
 * counted.
 */
#include "alpaca/LogThrottle.h"

#include "alpaca/AlpacaLog.h"

namespace kelto::alpaca {

void LogThrottle::warn(const QString &kind, const QString &text)
{
    Kind &k = m_kinds[kind];
    // A new kind has an invalid timer, so its first warning is written at once.
    if (k.since.isValid() && k.since.elapsed() < m_interval.count()) {
        ++k.heldBack;
        return;
    }
    if (k.heldBack > 0)
        qCWarning(lcAlpaca).noquote()
            << text + QStringLiteral(" (%1 more like it since the last such line)").arg(k.heldBack);
    else
        qCWarning(lcAlpaca).noquote() << text;
    k.heldBack = 0;
    k.since.start();
}

} // namespace kelto::alpaca
