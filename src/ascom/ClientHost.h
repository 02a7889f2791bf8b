// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <memory>
#include <vector>

namespace kelto {

struct DriverState;
class Focuser;

// Hands out Focuser objects to clients in this process (the network
// interface and in-process callers) and gives the creation and release
// notices of their lifetime.  Any number may live at once; all act on the
// one focuser.  In a process a client started, the last release unloads the
// hand box, which ends the process: after the release has returned and any
// move has stopped.
class ClientHost : public QObject {
    Q_OBJECT
public:
    explicit ClientHost(DriverState &s, QObject *parent = nullptr);
    ~ClientHost() override;

    // A new object for a client (the creation notice runs).
    Focuser *create();
    // The client is done with the object (the release notice runs); the
    // pointer is invalid afterwards.
    void release(Focuser *focuser);

    std::size_t liveObjects() const { return m_objects.size(); }

signals:
    // After the last release of a client-started process, the hand box has
    // been unloaded.
    void processEndRequested();

private:
    DriverState &m_s;
    std::vector<std::unique_ptr<Focuser>> m_objects;
};

} // namespace kelto
