// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Messages.h"

#include <QString>

#include <deque>
#include <mutex>
#include <vector>

namespace kelto {

// The operator's recent messages with their times, for whoever is not at
// the driver's screen (the setup page of a telescope computer without one):
// it stands in front of the message boxes and keeps each text before
// passing it on.  Shown on the driver's thread, read from any thread.
class MessageLog : public Messages {
public:
    static constexpr std::size_t Capacity = 200;

    struct Entry {
        quint64 number = 0; // 1 for the first message of the run, one up for each
        qint64 timeMs = 0;  // milliseconds since 1970 (UTC)
        QString text;
    };

    explicit MessageLog(Messages &shown);

    void show(const QString &text, const QString &title = QString(), Icon icon = Icon::None) override;
    void setOwner(QWidget *window) override;

    // The messages kept that came after the one numbered `number` (0: all),
    // oldest first.
    std::vector<Entry> after(quint64 number) const;

private:
    Messages &m_shown;
    mutable std::mutex m_mutex;
    std::deque<Entry> m_entries;
    quint64 m_last = 0;
};

} // namespace kelto
