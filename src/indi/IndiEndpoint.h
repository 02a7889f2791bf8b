// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "indi/FocuserDevice.h"
#include "indi/IndiLimits.h"
#include "indi/Session.h"

#include <QHostAddress>
#include <QObject>

#include <memory>

namespace kelto {
struct DriverState;
class DriverThreadQueue;
class ServerThread;
class StateBoard;
} // namespace kelto

namespace kelto::indi {

class ClientObjectMap;
class IndiServer;

// The network side of the INDI interface, on the interface's own thread:
// the device and its server.  The device follows the state board (every
// client is told of a change as soon as it is published) and acts through
// the driver's thread; outcomes come back through `thread`, the thread this
// object lives on.
class IndiEndpoint : public QObject, private DeviceHost, private ClientObjects {
    Q_OBJECT
public:
    // `state` and `objects` are used on the driver's thread only.
    IndiEndpoint(DeviceInfo info, ServerThread &thread, DriverState &state, StateBoard &board,
                 DriverThreadQueue &queue, ClientObjectMap &objects);
    ~IndiEndpoint() override;

    // Binds and listens; the port bound, or 0 with `error` set.
    quint16 start(const QHostAddress &address, quint16 port, const IndiLimits &limits, QString &error);
    QHostAddress address() const;
    quint16 port() const;
    int openConnections() const;

    // A message the driver showed the operator.
    void operatorMessage(const QString &text);

private:
    DeviceSnapshot snapshot() override;
    void run(quint64 client, bool connects, std::function<void(Focuser &)> operation,
             std::function<void(const std::optional<QString> &refusal)> done) override;
    void broadcast(const QByteArray &bytes) override;
    QString timestamp() override;
    void release(quint64 client) override;

    ServerThread &m_thread;
    DriverState &m_state;
    StateBoard &m_board;
    DriverThreadQueue &m_queue;
    ClientObjectMap &m_objects;
    FocuserDevice m_device;
    std::unique_ptr<IndiServer> m_server;
    // Operations parked for a connect are dropped once this object has gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>();
};

} // namespace kelto::indi
