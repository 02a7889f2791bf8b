// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <QtGlobal>

#include <atomic>

namespace kelto::test {

// Collects the log lines that match, written on any thread, while it lives;
// every line still goes on to the test's own handler.
class LogLines {
public:
    explicit LogLines(const QString &pattern) : m_pattern(pattern)
    {
        s_previous = qInstallMessageHandler(&LogLines::handle);
        s_current = this;
    }
    ~LogLines()
    {
        s_current = nullptr;
        qInstallMessageHandler(s_previous);
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (LogLines *self = s_current; self && self->m_pattern.match(text).hasMatch()) {
            QMutexLocker lock(&self->m_mutex);
            self->m_lines << text;
        }
        // Until the test's own handler is known, a line goes no further.
        if (const QtMessageHandler previous = s_previous)
            previous(type, context, text);
    }

    static inline std::atomic<LogLines *> s_current = nullptr;
    static inline std::atomic<QtMessageHandler> s_previous = nullptr;
    QRegularExpression m_pattern;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

} // namespace kelto::test
