#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <memory>
#include <vector>

namespace kelto::indi {

class ClientObjects;
class FocuserDevice;

// The sockets of the INDI interface, on the interface's own thread.
//
// Limits: at most MaxConnections clients (one more is told so and closed);
// a client that does not read what it is sent, so that more than
// MaxPendingOutput bytes wait for it, is closed; input is taken in pieces
// of at most ReadChunk bytes, and while a client's request waits on the
// driver its further input waits in the kernel.
class IndiServer : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxConnections = 16;
    static constexpr qint64 MaxPendingOutput = 1024 * 1024;
    static constexpr qint64 ReadChunk = 16 * 1024;

    IndiServer(FocuserDevice &device, ClientObjects &objects, QObject *parent = nullptr);
    ~IndiServer() override;

    // Binds and listens; the port bound (useful with 0), or 0 with
    // errorString() set.
    quint16 start(const QHostAddress &address, quint16 port);
    QHostAddress address() const { return m_listener.serverAddress(); }
    quint16 port() const { return m_listener.isListening() ? m_listener.serverPort() : 0; }
    QString errorString() const { return m_error; }
    int openConnections() const;

    // To every client that follows the device.
    void broadcast(const QByteArray &bytes);

private:
    struct Connection;

    void accept();
    void serve(Connection *c);
    void close(Connection *c, const QString &why);
    void scheduleReap();
    void reap();

    FocuserDevice &m_device;
    ClientObjects &m_objects;
    QTcpServer m_listener;
    QString m_error;
    std::vector<std::unique_ptr<Connection>> m_connections;
    quint64 m_sessions = 0;
};

} // namespace kelto::indi
