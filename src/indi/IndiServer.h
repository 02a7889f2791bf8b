// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "indi/IndiLimits.h"
#include "core/LogThrottle.h"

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
// complete element makes room for a new client once its grace is over (see
// admit()), and a newcomer for whom there is no room is told so and closed;
// a client that does not read what it is sent, so that more than
// MaxPendingOutput bytes wait for it, is closed; input is taken in pieces
// of at most ReadChunk bytes, and while a client's request waits on the
// driver its further input waits in the kernel.  Refusals and closes are
// logged through a throttle: any peer can cause them.
class IndiServer : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 MaxPendingOutput = 1024 * 1024;
    static constexpr qint64 ReadChunk = 16 * 1024;

    IndiServer(FocuserDevice &device, ClientObjects &objects, const IndiLimits &limits = {},
               QObject *parent = nullptr);
    ~IndiServer() override;

    // Binds and listens; the port bound (useful with 0), or 0 with
    // errorString() set.
    quint16 start(const QHostAddress &address, quint16 port);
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
    void refuse(QTcpSocket *socket, bool perAddress);
    void serve(Connection *c);
    void close(Connection *c, const QString &why);
    void scheduleReap();
    void reap();

    FocuserDevice &m_device;
    ClientObjects &m_objects;
    IndiLimits m_limits;
    LogThrottle m_log;
    QTcpServer m_listener;
    QString m_error;
    std::vector<std::unique_ptr<Connection>> m_connections;
    quint64 m_sessions = 0;
};

} // namespace kelto::indi
