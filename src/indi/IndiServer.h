// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/LogThrottle.h"
#include "indi/IndiLimits.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <memory>
#include <vector>

class QTcpSocket;

namespace kelto::indi {

class ClientObjects;
class FocuserDevice;

// The sockets of the INDI interface, on the interface's own thread.
//
// Limits: the places of IndiLimits, where a connection that has sent no
// complete element, one that reads nothing of what it is sent, or one
// silent for long makes room for a new client (see admit()).  A newcomer
// for whom there is no room is told so and closed, but one from this
// machine is first served as a visitor for IndiLimits::visit (at most
// MaxVisitors at once): it may ask for the properties and abort a move,
// so that a Halt gets through however full the server is; at any other
// request it is told there is no place and closed, that request not acted
// on.  A client that does not read what it is sent, so that more than
// MaxPendingOutput bytes wait for it, is closed; TCP keep-alive finds
// peers that have gone without a word.  Input is taken in pieces of at
// most ReadChunk bytes, and while a client's request waits on the driver
// its further input waits in the kernel.  Refusals and closes are logged
// through a throttle: any peer can cause them.
class IndiServer : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxVisitors = 4;

    IndiServer(FocuserDevice &device, ClientObjects &objects, const IndiLimits &limits = {}, QObject *parent = nullptr);
    ~IndiServer() override;

    // Binds and listens; the port bound (useful with 0), or 0 with
    // errorString() set.
    quint16 start(const QHostAddress &address, quint16 port);
    // Clients on other computers may change the setup too, from the next
    // connection on (platform::mayChangeSetup).
    void setRemoteSetupAllowed(bool allowed) { m_remoteSetupAllowed = allowed; }
    QHostAddress address() const { return m_listener.serverAddress(); }
    quint16 port() const { return m_listener.isListening() ? m_listener.serverPort() : 0; }
    QString errorString() const { return m_error; }
    // Clients that hold a place (ones being closed not counted).
    int openConnections() const;

    // To every client that follows the device.
    void broadcast(const QByteArray &bytes);

private:
    struct Connection;

    void accept();
    int visitors() const;
    // The message that tells a client there is no place for it.
    QByteArray noPlace(bool perAddress) const;
    void logRefusal(const QString &peer, bool perAddress);
    void refuse(QTcpSocket *socket, bool perAddress);
    // A visitor's time is up: told there is no place, and closed.
    void endVisit(Connection *c);
    void turnAway(Connection *c);
    void serve(Connection *c);
    void close(Connection *c, const QString &why);
    void scheduleReap();
    void reap();

    FocuserDevice &m_device;
    ClientObjects &m_objects;
    IndiLimits m_limits;
    bool m_remoteSetupAllowed = false;
    LogThrottle m_log;
    QTcpServer m_listener;
    QString m_error;
    std::vector<std::unique_ptr<Connection>> m_connections;
    quint64 m_sessions = 0;
};

} // namespace kelto::indi
