// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/DriverThreadQueue.h"
#include "core/StateBoard.h"
#include "indi/ClientObjectMap.h"
#include "indi/IndiLimits.h"

#include <QObject>

#include <memory>

namespace kelto {
struct DriverState;
class ClientHost;
class ServerThread;
} // namespace kelto

namespace kelto::indi {

struct IndiSettings;
class IndiEndpoint;
class MessageRelay;

// The INDI interface as a whole: one focuser device and its server on a
// thread of their own, kept up to date with what the driver does (moves by
// any client or the operator, the link, the temperature) through the state
// board; requests act on the driver's thread.  This object lives on the
// driver's thread.
class IndiService : public QObject {
    Q_OBJECT
public:
    IndiService(DriverState &state, ClientHost &host, QObject *parent = nullptr);
    ~IndiService() override;

    // Listens as the settings say and writes the address bound to the log.
    // False when switched off in the settings, or when the port cannot be
    // bound (the reason is logged): the driver goes on without it.
    bool start(const IndiSettings &settings);

    // The limits clients are held to from the next start on.
    void setConnectionLimits(const IndiLimits &limits) { m_limits = limits; }

    quint16 port() const { return m_port; }
    int openConnections() const;

private:
    DriverState &m_state;
    IndiLimits m_limits;
    StateBoard m_board;
    DriverThreadQueue m_queue;
    ClientObjectMap m_objects;
    std::unique_ptr<ServerThread> m_thread;
    IndiEndpoint *m_endpoint = nullptr;
    std::unique_ptr<MessageRelay> m_relay;
    quint16 m_port = 0;
};

} // namespace kelto::indi
