/*
 * Listens on a UDP socket and sends every exact copy of the question an answer prepared once in
 * start(). The answer holds the alpacaPort given there, so a change of that port needs another
 * start(). After a failed start there is no socket, and port() returns 0.
 */
#include "platform/alpaca/DiscoveryResponder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace kelto::alpaca {

namespace {
const QByteArray Question = QByteArrayLiteral("alpacadiscovery1");
}

DiscoveryResponder::DiscoveryResponder(QObject *parent) : QObject(parent) {}

bool DiscoveryResponder::start(const QHostAddress &address, quint16 port, quint16 alpacaPort)
{
    // An earlier socket goes first, so a start that fails also ends the listening that was
    // running.
    delete m_socket;
    m_socket = new QUdpSocket(this);
    m_answer = QJsonDocument(QJsonObject{{QStringLiteral("AlpacaPort"), alpacaPort}}).toJson(QJsonDocument::Compact);
    if (!m_socket->bind(address, port, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        m_error = m_socket->errorString();
        delete m_socket;
        m_socket = nullptr;
        return false;
    }
    connect(m_socket, &QUdpSocket::readyRead, this, &DiscoveryResponder::answerPending);
    m_error.clear();
    return true;
}

quint16 DiscoveryResponder::port() const
{
    return m_socket ? m_socket->localPort() : 0;
}

void DiscoveryResponder::answerPending()
{
    while (m_socket->hasPendingDatagrams()) {
        // Read no more than the question can be: a large datagram is
        // dropped without being held in memory.
        const bool fits = m_socket->pendingDatagramSize() == Question.size();
        // Received even when it does not fit: reading takes a datagram off the queue, and without
        // it this loop would meet the same one again.
        const QNetworkDatagram datagram = m_socket->receiveDatagram(Question.size());
        if (!fits || datagram.data() != Question || datagram.senderPort() <= 0)
            continue;
        m_socket->writeDatagram(m_answer, datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

} // namespace kelto::alpaca
