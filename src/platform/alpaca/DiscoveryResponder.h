#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

class QUdpSocket;

namespace kelto::alpaca {

// Answers the discovery datagram "alpacadiscovery1" with {"AlpacaPort": N}
// sent back to the asker, so clients on the network find the HTTP port.
class DiscoveryResponder : public QObject {
    Q_OBJECT
public:
    explicit DiscoveryResponder(QObject *parent = nullptr);

    // False with errorString() set when the port cannot be bound.  Port 0
    // picks a free one.  The port is shared with other Alpaca servers on the
    // host, as broadcasts reach every socket bound to it.
    bool start(const QHostAddress &address, quint16 port, quint16 alpacaPort);
    quint16 port() const;
    QString errorString() const { return m_error; }

private:
    void answerPending();

    QUdpSocket *m_socket = nullptr;
    QByteArray m_answer;
    QString m_error;
};

} // namespace kelto::alpaca
