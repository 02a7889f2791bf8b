#include "platform/alpaca/AlpacaServer.h"

#include "platform/alpaca/ConnectionGuard.h"
#include "platform/alpaca/Dispatcher.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>

namespace kelto::alpaca {

namespace {

// Room for the request line and headers on top of the largest body; kept
// below the HTTP parser's own header limit, so an endless header is
// answered 413 here rather than dropped there.
constexpr qint64 MaxHeadBytes = 8 * 1024;

Verb verbOf(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return Verb::Get;
    case QHttpServerRequest::Method::Put:
        return Verb::Put;
    default:
        return Verb::Other;
    }
}

bool wantsClose(const QHttpServerRequest &request)
{
    for (const auto &[name, value] : request.headers()) {
        if (name.compare("Connection", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &token : value.split(','))
            if (token.trimmed().compare("close", Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

} // namespace

AlpacaServer::AlpacaServer(Dispatcher &dispatcher, QObject *parent)
    : QAbstractHttpServer(parent), m_dispatcher(dispatcher)
{
}

quint16 AlpacaServer::start(const QHostAddress &address, quint16 port)
{
    auto *guard = new ConnectionGuard(Dispatcher::MaxBodyBytes + MaxHeadBytes, MaxConnections, this);
    if (!guard->listen(address, port)) {
        m_error = guard->errorString();
        delete guard;
        return 0;
    }
    guard->setHttpServer(this);
    bind(guard);
    m_guard = guard;
    m_error.clear();
    return guard->serverPort();
}

QHostAddress AlpacaServer::address() const
{
    return m_guard ? m_guard->serverAddress() : QHostAddress();
}

quint16 AlpacaServer::port() const
{
    return m_guard ? m_guard->serverPort() : 0;
}

int AlpacaServer::openConnections() const
{
    return m_guard ? m_guard->openConnections() : 0;
}

bool AlpacaServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    ConnectionGuard::requestTaken(socket);

    // The fully decoded form of Qt's URL is the text as it came off the
    // wire: Qt escapes a "%" it receives, so decoding gives back "%41",
    // and the dispatcher decodes strictly itself.
    HttpRequest in;
    in.verb = verbOf(request.method());
    in.path = request.url().path(QUrl::FullyDecoded);
    in.query = request.url().query(QUrl::FullyDecoded).toUtf8();
    in.body = request.body();
    const bool close = wantsClose(request);
    // The call may let other events run, and the peer may go meanwhile.
    const QPointer<QTcpSocket> alive(socket);

    HttpReply out;
    try {
        out = m_dispatcher.handle(in);
    } catch (...) {
        // Everything the driver raises is answered inside the JSON; this is
        // the fault that cannot be reported otherwise.
        out = HttpReply{500, QByteArrayLiteral("text/plain; charset=utf-8"), QByteArrayLiteral("Internal error")};
    }

    if (!alive || socket->state() != QAbstractSocket::ConnectedState)
        return true;
    // An answer to HEAD has no body: a keep-alive client would read one as
    // the start of the next answer.
    if (request.method() == QHttpServerRequest::Method::Head)
        out.body.clear();
    const auto status = static_cast<QHttpServerResponder::StatusCode>(out.status);
    QHttpServerResponder responder = makeResponder(request, socket);
    if (close) {
        responder.write(out.body, {{"Content-Type", out.contentType}, {"Connection", "close"}}, status);
        socket->disconnectFromHost();
    } else {
        responder.write(out.body, {{"Content-Type", out.contentType}}, status);
    }
    return true;
}

void AlpacaServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    // handleRequest answers everything; this only satisfies the interface.
    socket->disconnectFromHost();
}

} // namespace kelto::alpaca
