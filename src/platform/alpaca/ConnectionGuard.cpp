#include "platform/alpaca/ConnectionGuard.h"

#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace kelto::alpaca {

namespace {

// How long a refused peer may keep sending before the connection is cut.
constexpr int LingerMs = 5000;

class GuardedSocket : public QTcpSocket {
public:
    using QTcpSocket::QTcpSocket;

    qint64 pendingBytes = 0;
    bool refused = false;

    // Answers, stops the HTTP server reading, and closes gracefully.
    void refuse(QObject *httpServer, int status, const QByteArray &reason, const QByteArray &text)
    {
        refused = true;
        if (httpServer)
            QObject::disconnect(this, &QTcpSocket::readyRead, httpServer, nullptr);
        if (isTransactionStarted())
            commitTransaction();
        readAll();
        write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
              "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(text.size()) +
              "\r\nConnection: close\r\n\r\n" + text);
        // Closing with unread input makes the kernel reset the connection,
        // and the peer may lose the answer: send it, half-close, and keep
        // discarding input until the peer closes.
        connect(this, &QTcpSocket::bytesWritten, this, [this] { halfCloseWhenSent(); });
        connect(this, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        flush();
        halfCloseWhenSent();
        QTimer::singleShot(LingerMs, this, [this] {
            abort();
            deleteLater();
        });
    }

private:
    void halfCloseWhenSent()
    {
        if (m_halfClosed || bytesToWrite() > 0 || state() != ConnectedState)
            return;
        m_halfClosed = true;
        ::shutdown(int(socketDescriptor()), SHUT_WR);
    }

    bool m_halfClosed = false;
};

} // namespace

ConnectionGuard::ConnectionGuard(qint64 maxRequestBytes, int maxConnections, QObject *parent)
    : QTcpServer(parent), m_maxRequestBytes(maxRequestBytes), m_maxConnections(maxConnections)
{
}

void ConnectionGuard::requestTaken(QTcpSocket *socket)
{
    if (auto *guarded = dynamic_cast<GuardedSocket *>(socket))
        guarded->pendingBytes = 0;
}

int ConnectionGuard::openConnections() const
{
    int open = 0;
    for (const GuardedSocket *s : findChildren<GuardedSocket *>(Qt::FindDirectChildrenOnly))
        open += s->refused ? 0 : 1;
    return open;
}

void ConnectionGuard::incomingConnection(qintptr descriptor)
{
    const bool full = openConnections() >= m_maxConnections;
    auto *socket = new GuardedSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Never more buffered than one request may hold: beyond that the kernel
    // holds the rest back, and the limit below has already cut in.
    socket->setReadBufferSize(m_maxRequestBytes + 4096);
    // Connected before the HTTP server connects its own reader, so this
    // runs first on every arrival.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    if (full) {
        socket->refuse(nullptr, 503, "Service Unavailable", "Too many connections");
        return;
    }
    addPendingConnection(socket);
}

void ConnectionGuard::onReadyRead(QTcpSocket *socket)
{
    auto *guarded = static_cast<GuardedSocket *>(socket);
    if (guarded->refused) {
        guarded->readAll();
        return;
    }
    // The server reads all there is on every arrival (inside its read
    // transaction too), so what is available now is what arrived since.
    guarded->pendingBytes += guarded->bytesAvailable();
    if (guarded->pendingBytes > m_maxRequestBytes)
        guarded->refuse(m_httpServer, 413, "Payload Too Large", "Request too large");
}

} // namespace kelto::alpaca
