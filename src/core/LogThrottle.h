// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QString>

#include <chrono>

namespace kelto {

// Lines that can come in floods (any network peer can cause them; a
// settings file that cannot be written refuses the position saved every
// second), written to the log at most once per kind in each interval; the
// ones held back are counted in the next line, so a flood cannot fill the
// journal.
class LogThrottle {
public:
    // No category: the default one.
    explicit LogThrottle(QMessageLogger::CategoryFunction category = nullptr,
                         std::chrono::milliseconds interval = std::chrono::seconds(10))
        : m_category(category ? category : defaultCategory), m_interval(interval)
    {
    }

    // `kind` groups the lines that count as one ("host", "busy", ...).
    void warn(const QString &kind, const QString &text) { write(QtWarningMsg, kind, text); }
    void info(const QString &kind, const QString &text) { write(QtInfoMsg, kind, text); }

private:
    static const QLoggingCategory &defaultCategory();

    struct Kind {
        QElapsedTimer since;
        int heldBack = 0;
    };

    void write(QtMsgType type, const QString &kind, const QString &text);

    QMessageLogger::CategoryFunction m_category;
    std::chrono::milliseconds m_interval;
    QHash<QString, Kind> m_kinds;
};

} // namespace kelto
