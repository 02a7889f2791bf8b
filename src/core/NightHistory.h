// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <deque>
#include <mutex>
#include <vector>

namespace kelto {

struct DriverState;

// The picture of a night: position and temperature once a second over the
// last 12 hours, with the moves and the compensation steps marked.  Kept in
// memory only and bounded (12 hours of samples, so about a megabyte, and at
// most MaxMarks marks); the oldest go first.  Written on the driver's
// thread, read from any thread.
class NightHistory {
public:
    static constexpr qint64 SpanMs = 12 * 3600 * 1000;
    static constexpr std::size_t MaxSamples = 12 * 3600;
    static constexpr std::size_t MaxMarks = 20000;

    struct Sample {
        qint64 timeMs = 0; // milliseconds since 1970 (UTC)
        qint32 position = 0;
        double temperatureC = 0; // NaN: no reading (no sensor, none yet)
        bool linked = false;     // the port was open
    };

    enum class MarkKind { Move, Compensation };
    struct Mark {
        qint64 timeMs = 0;
        MarkKind kind = MarkKind::Move;
        qint32 from = 0;
        qint32 to = 0;
    };

    void add(const Sample &sample);
    void add(const Mark &mark);

    // What was kept after `timeMs` (0: everything kept), oldest first.
    std::vector<Sample> samplesAfter(qint64 timeMs) const;
    std::vector<Mark> marksAfter(qint64 timeMs) const;

private:
    template <class Item>
    static void keep(std::deque<Item> &items, const Item &item, std::size_t max);

    mutable std::mutex m_mutex;
    std::deque<Sample> m_samples;
    std::deque<Mark> m_marks;
};

// A move or a compensation step about to be made, from the present position
// to `to`, marked in the driver's history (if it keeps one).
void markMotion(DriverState &s, NightHistory::MarkKind kind, qint64 to);

} // namespace kelto
