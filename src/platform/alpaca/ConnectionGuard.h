#pragma once

#include <QPointer>
#include <QTcpServer>

class QTcpSocket;

namespace kelto::alpaca {

// The listening socket of the HTTP server, with the limits the HTTP server
// itself lacks: it would buffer a request body of any size, and hold any
// number of connections.  A connection whose request grows beyond
// maxRequestBytes before the server has taken it in whole is answered 413
// and closed; connections beyond maxConnections are answered 503 and
// closed.  Either way the input is read and thrown away until the peer
// closes, so the peer gets the answer rather than a reset.
class ConnectionGuard : public QTcpServer {
    Q_OBJECT
public:
    ConnectionGuard(qint64 maxRequestBytes, int maxConnections, QObject *parent = nullptr);

    // The HTTP server whose reading is cut off from a refused connection.
    void setHttpServer(QObject *server) { m_httpServer = server; }

    // The server has taken a whole request off this connection: its bytes no
    // longer count against the limit.
    static void requestTaken(QTcpSocket *socket);

    int openConnections() const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onReadyRead(QTcpSocket *socket);

    qint64 m_maxRequestBytes;
    int m_maxConnections;
    QPointer<QObject> m_httpServer;
};

} // namespace kelto::alpaca
