// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/RawIndi.h"

#include <QHostAddress>
#include <QTest>

namespace kelto::test {

namespace {

// Sends raw INDI XML over loopback TCP and gathers what comes back in m_in, which is not cleared
// between calls. A ping sent last marks the end of the server's answers, while makeDeaf() lets
// them pile up unread.
constexpr int Never = 30000;

} // namespace

RawIndiClient::RawIndiClient(quint16 port)
{
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    if (!m_socket.waitForConnected(Never))
        qWarning("no connection");
}

QByteArray RawIndiClient::exchange(const QByteArray &bytes)
{
    m_socket.write(bytes + "<pingRequest uid='end'/>");
    if (!QTest::qWaitFor([&] { return received().contains("<pingReply uid=\"end\"/>") || closed(); }, Never))
        qWarning("no answer to the ping");
    return received();
}

QByteArray RawIndiClient::received()
{
    m_in += m_socket.readAll();
    return m_in;
}

void makeDeaf(RawIndiClient &c, qint64 bytes)
{
    c.socket().setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    // Qt stops reading at one buffered byte, so the small kernel buffer fills and the server's
    // writes back up.
    c.socket().setReadBufferSize(1);
    const QByteArray ask = QByteArray("<getProperties version='1.7'/>").repeated(20);
    // Each round asks for the definitions twenty times over.
    for (qint64 asked = 0; asked < 8 * bytes; asked += 20 * 1024) {
        c.socket().write(ask);
        QTest::qWait(5);
    }
}

} // namespace kelto::test
