// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/NightHistory.h"

#include "core/DriverState.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

namespace kelto {

template <class Item>
void NightHistory::keep(std::deque<Item> &items, const Item &item, std::size_t max)
{
    items.push_back(item);
    // By age and by count: a clock set forward (a telescope computer without
    // a clock of its own gets the time late) drops what it made look old.
    while (!items.empty() && (items.size() > max || items.front().timeMs < item.timeMs - SpanMs))
        items.pop_front();
}

void NightHistory::add(const Sample &sample)
{
    const std::lock_guard lock(m_mutex);
    keep(m_samples, sample, MaxSamples);
}

void NightHistory::add(const Mark &mark)
{
    const std::lock_guard lock(m_mutex);
    keep(m_marks, mark, MaxMarks);
}

namespace {

// Scanned from the newest: a live chart asks for the last few seconds.
template <class Item>
std::vector<Item> newerThan(const std::deque<Item> &items, qint64 timeMs)
{
    auto first = items.end();
    while (first != items.begin() && std::prev(first)->timeMs > timeMs)
        --first;
    return std::vector<Item>(first, items.end());
}

} // namespace

std::vector<NightHistory::Sample> NightHistory::samplesAfter(qint64 timeMs) const
{
    const std::lock_guard lock(m_mutex);
    return newerThan(m_samples, timeMs);
}

std::vector<NightHistory::Mark> NightHistory::marksAfter(qint64 timeMs) const
{
    const std::lock_guard lock(m_mutex);
    return newerThan(m_marks, timeMs);
}

void markMotion(DriverState &s, NightHistory::MarkKind kind, qint64 to)
{
    if (!s.history)
        return;
    const auto clamped =
        qint32(std::clamp<qint64>(to, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    s.history->add(NightHistory::Mark{QDateTime::currentMSecsSinceEpoch(), kind, s.g_lPosition, clamped});
}

} // namespace kelto
