#pragma once

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QString>

namespace kelto::alpaca {

class ConnectionGuard;
class Dispatcher;

// The HTTP side of the network interface.  It runs in the driver's event
// loop: a request is answered when the driver is idle or pausing between
// device exchanges, never inside one, exactly where in-process client calls
// run.  Every request is answered by the dispatcher (the server's own
// routing is not used), so unknown members and device numbers get their
// 400 with a reason instead of an empty 404.
class AlpacaServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    static constexpr int MaxConnections = 64;

    explicit AlpacaServer(Dispatcher &dispatcher, QObject *parent = nullptr);

    // Binds and listens; the port bound (useful with 0), or 0 with
    // errorString() set.
    quint16 start(const QHostAddress &address, quint16 port);
    QHostAddress address() const;
    quint16 port() const;
    QString errorString() const { return m_error; }
    // Connections held open by clients (refused ones not counted).
    int openConnections() const;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Dispatcher &m_dispatcher;
    ConnectionGuard *m_guard = nullptr;
    QString m_error;
};

} // namespace kelto::alpaca
