// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/AlpacaServer.h"

#include "alpaca/AlpacaLog.h"
#include "alpaca/Dispatcher.h"
#include "alpaca/HttpListener.h"
#include "platform/PeerAddress.h"

namespace kelto::alpaca {

namespace {

// The HTTP method names are case-sensitive: "get" is not GET.
Verb verbOf(const QByteArray &method)
{
    if (method == "GET")
        return Verb::Get;
    if (method == "PUT")
        return Verb::Put;
    return Verb::Other;
}

} // namespace

AlpacaServer::AlpacaServer(Dispatcher &dispatcher, const QStringList &allowedHosts, const ConnectionLimits &limits,
                           QObject *parent)
    : QObject(parent), m_dispatcher(dispatcher), m_hosts(HostCheck::thisMachinesNames() + allowedHosts),
      m_limits(limits), m_log(lcAlpaca)
{
}

// The connections go before the dispatcher they call into.
AlpacaServer::~AlpacaServer() { delete m_listener; }

quint16 AlpacaServer::start(const QHostAddress &address, quint16 port)
{
    auto *listener = new HttpListener(m_limits, *this, m_log, this);
    if (!listener->listen(address, port)) {
        m_error = listener->errorString();
        delete listener;
        return 0;
    }
    delete m_listener;
    m_listener = listener;
    m_error.clear();
    return listener->serverPort();
}

QHostAddress AlpacaServer::address() const { return m_listener ? m_listener->serverAddress() : QHostAddress(); }

quint16 AlpacaServer::port() const { return m_listener ? m_listener->serverPort() : 0; }

int AlpacaServer::openConnections() const { return m_listener ? m_listener->openConnections() : 0; }

void AlpacaServer::answer(const RequestMessage &request, const QHostAddress &peer, ReplyTo reply)
{
    // A request without a Host header does not come from a browser, which
    // always sends one; only a browser can be made to rebind a name.
    if (request.host && !m_hosts.allows(*request.host)) {
        const QString host = QString::fromUtf8(*request.host).left(100);
        m_log.warn(QStringLiteral("host"),
                   QStringLiteral("Alpaca interface refused a request from %1 for the host \"%2\": not a name of "
                                  "this machine (AllowedHosts in the settings lets other names in)")
                       .arg(peer.toString(), host));
        reply(plainTextReply(403, QStringLiteral("Refused: the request names the host \"%1\", which is not this "
                                                 "machine (a web page may have pointed a name of its own here). "
                                                 "Use this machine's address or name, or add the name to "
                                                 "AllowedHosts in the driver's settings.")
                                      .arg(host)));
        return;
    }
    if (!request.target.startsWith('/')) {
        reply(plainTextReply(400, QStringLiteral("Only a path is accepted as the request target")));
        return;
    }

    // Neither path nor query is decoded here: the dispatcher decodes each
    // part strictly itself.
    const qsizetype mark = request.target.indexOf('?');
    HttpRequest in;
    in.verb = verbOf(request.method);
    in.path = QString::fromLatin1(mark < 0 ? request.target : request.target.first(mark));
    in.query = mark < 0 ? QByteArray() : request.target.sliced(mark + 1);
    in.body = request.body;
    in.peer = peer;
    in.peerOnThisMachine = platform::isOnThisMachine(peer);
    in.host = request.host;
    for (const HttpHeader &h : request.headers) {
        if (h.name.compare("Origin", Qt::CaseInsensitive) == 0)
            in.origin = h.value;
        else if (h.name.compare("Sec-Fetch-Site", Qt::CaseInsensitive) == 0)
            in.fetchSite = h.value;
        else if (h.name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            in.contentType = h.value;
    }
    m_dispatcher.handle(in, reply);
}

} // namespace kelto::alpaca
