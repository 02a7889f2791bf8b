#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <chrono>

namespace kelto::alpaca {

// Warnings any client can cause, written to the log at most once per kind
// in each interval; the ones held back are counted in the next line, so a
// flood cannot fill the journal.
class LogThrottle {
public:
    explicit LogThrottle(std::chrono::milliseconds interval = std::chrono::seconds(10)) : m_interval(interval) {}

    // `kind` groups the warnings that count as one ("host", "busy", ...).
    void warn(const QString &kind, const QString &text);

private:
    struct Kind {
        QElapsedTimer since;
        int heldBack = 0;
    };

    std::chrono::milliseconds m_interval;
    QHash<QString, Kind> m_kinds;
};

} // namespace kelto::alpaca
