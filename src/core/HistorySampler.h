// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>

namespace kelto {

struct DriverState;
class NightHistory;

// Takes the night's samples: once a second the position, the averaged
// temperature in °C and whether the port is open, from the driver state,
// on the driver's thread (its timer runs in the pauses of a move too).
class HistorySampler : public QObject {
    Q_OBJECT
public:
    static constexpr int IntervalMs = 1000;

    HistorySampler(const DriverState &s, NightHistory &history, QObject *parent = nullptr);

    void sample();

private:
    const DriverState &m_s;
    NightHistory &m_history;
    QTimer m_timer;
};

} // namespace kelto
