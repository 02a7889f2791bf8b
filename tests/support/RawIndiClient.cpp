// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/RawIndiClient.h"

#include <QRegularExpression>
#include <QTest>

namespace kelto::test {

namespace {

// Tells a wait that will never end from a slow one.
constexpr int Never = 30000;
// Used both in the commands sent and in the pattern of statesOf(), so it has to equal the device
// name the driver reports.
const QString Device = QStringLiteral("ZEPRA KELTO");

} // namespace

RawIndiClient::RawIndiClient(quint16 port)
{
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    // Blocks without running the event loop; a listening socket is enough, as the kernel completes
    // the connection before the server accepts it.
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
    // Only ever appended to, so a size noted earlier stays valid as the `from` of statesOf().
    m_in += m_socket.readAll();
    return m_in;
}

void RawIndiClient::setSwitch(const QString &property, const QString &element)
{
    m_socket.write(QStringLiteral("<newSwitchVector device='%1' name='%2'><oneSwitch name='%3'>On</oneSwitch>"
                                  "</newSwitchVector>")
                       .arg(Device, property, element)
                       .toUtf8());
}

void RawIndiClient::setNumber(const QString &property, const QString &element, double value)
{
    m_socket.write(QStringLiteral("<newNumberVector device='%1' name='%2'><oneNumber name='%3'>%4</oneNumber>"
                                  "</newNumberVector>")
                       .arg(Device, property, element)
                       .arg(value)
                       .toUtf8());
}

QStringList RawIndiClient::statesOf(const QString &property, qsizetype from)
{
    // Expects device, name and state in this order and in double quotes. A tag that has only
    // partly arrived does not match until the rest is in.
    const QRegularExpression vector(QStringLiteral("<(?:def|set)[A-Za-z]+Vector device=\"%1\" name=\"%2\" "
                                                   "state=\"([A-Za-z]+)\"")
                                        .arg(QRegularExpression::escape(Device), QRegularExpression::escape(property)));
    QStringList states;
    // The cut is made before decoding because `from` counts bytes, not characters.
    const QString text = QString::fromUtf8(received().mid(from));
    for (auto it = vector.globalMatch(text); it.hasNext();)
        states << it.next().captured(1);
    return states;
}

bool RawIndiClient::waitForState(const QString &property, const QString &state, qsizetype from)
{
    // Take received().size() before sending a command and pass it as `from`, or a state sent
    // earlier satisfies the wait at once.
    return QTest::qWaitFor([&] { return statesOf(property, from).contains(state); }, Never);
}

void makeDeaf(RawIndiClient &c, qint64 bytes)
{
    c.socket().setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    c.socket().setReadBufferSize(1);
    const QByteArray ask = QByteArray("<getProperties version='1.7'/>").repeated(20);
    // Each round asks for the definitions twenty times over.
    for (qint64 asked = 0; asked < 8 * bytes; asked += 20 * 1024) {
        c.socket().write(ask);
        QTest::qWait(5);
    }
}

} // namespace kelto::test
