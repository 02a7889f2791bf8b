// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/StateSnapshot.h"

#include <QObject>

#include <mutex>

namespace kelto {

struct DriverState;

// The driver's state as threads that serve clients see it.  It lives on the
// driver's thread and takes a new snapshot at every round of events there
// (between device exchanges, in every pause, when idle) and whenever it is
// told to (before an answer to a client's command goes out), so a reader
// sees every change the driver's thread made before its last round.  Reading it takes a lock and nothing else: it never
// waits on the device.
class StateBoard : public QObject {
    Q_OBJECT
public:
    explicit StateBoard(const DriverState &state, QObject *parent = nullptr);
    ~StateBoard() override;

    // Driver's thread: the state as it is now.
    void publish();
    // Any thread: the state as last published.
    StateSnapshot read() const;

signals:
    // The snapshot differs from the one before; emitted on the driver's
    // thread, so receivers on other threads get it queued.
    void changed();

private:
    const DriverState &m_state;
    mutable std::mutex m_mutex;
    StateSnapshot m_current;
};

} // namespace kelto
