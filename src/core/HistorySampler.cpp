// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/HistorySampler.h"

#include "core/NightHistory.h"
#include "core/StateSnapshot.h"

#include <QDateTime>

#include <limits>

namespace kelto {

HistorySampler::HistorySampler(const DriverState &s, NightHistory &history, QObject *parent)
    : QObject(parent), m_s(s), m_history(history)
{
    connect(&m_timer, &QTimer::timeout, this, &HistorySampler::sample);
    m_timer.start(IntervalMs);
}

void HistorySampler::sample()
{
    const StateSnapshot now = snapshotOf(m_s);
    NightHistory::Sample sample;
    sample.timeMs = QDateTime::currentMSecsSinceEpoch();
    sample.position = now.position;
    // Only a reading of now: the night's picture has a gap where there was
    // none.
    sample.temperatureC =
        now.temperatureIsReading && now.temperatureC ? *now.temperatureC : std::numeric_limits<double>::quiet_NaN();
    sample.linked = now.portOpen;
    m_history.add(sample);
}

} // namespace kelto
