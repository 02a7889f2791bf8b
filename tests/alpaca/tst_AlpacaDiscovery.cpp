// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/AlpacaService.h"
#include "alpaca/AlpacaSettings.h"
#include "ascom/ClientHost.h"
#include "support/AlpacaFixture.h"
#include "support/RawHttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kelto;
using namespace kelto::alpaca;

namespace {

const QByteArray Question = "alpacadiscovery1";

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0);
    return probe.localPort();
}

// Another Alpaca server's responder holding the port first, as a server
// that shares it does.
class SharingServer {
public:
    explicit SharingServer(quint16 port) : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0))
    {
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~SharingServer() { ::close(m_fd); }
    bool bound() const { return m_bound; }
    // The datagram it was sent, or "" when none is waiting.
    QByteArray received()
    {
        char buffer[64];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        return n > 0 ? QByteArray(buffer, n) : QByteArray();
    }

private:
    int m_fd;
    bool m_bound = false;
};

// A client asking from `from` (port chosen by the system).
struct Asker {
    explicit Asker(const QHostAddress &from) { bound = socket.bind(from, 0); }

    // Waits for the answer; the datagram, or an empty one.
    QNetworkDatagram answer()
    {
        if (!QTest::qWaitFor([this] { return socket.hasPendingDatagrams(); }, 5000))
            return {};
        return socket.receiveDatagram();
    }

    QUdpSocket socket;
    bool bound = false;
};

} // namespace

// The discovery responder over real datagrams on this machine, as clients
// ask: a broadcast, to every address of the network or to 127.255.255.255
// (how a client on this machine asks), or one sent to the responder.
class tst_AlpacaDiscovery : public QObject, test::AlpacaFixtureHolder {
    Q_OBJECT

    bool startService(const QHostAddress &bind, quint16 discoveryPort)
    {
        AlpacaSettings network = test::loopbackNetwork();
        network.bindAddress = bind;
        network.discoveryPort = discoveryPort;
        startDriver({}, true, {}, network);
        return service->discoveryPort() == discoveryPort;
    }

    // Where the answer points: the server the client then talks to.
    void checkFound(const QNetworkDatagram &answer)
    {
        QCOMPARE(QJsonDocument::fromJson(answer.data()).object(), (QJsonObject{{"AlpacaPort", service->port()}}));
        QHostAddress server = answer.senderAddress();
        if (server.isEqual(QHostAddress(QHostAddress::LocalHost), QHostAddress::ConvertV4MappedToIPv4))
            server = QHostAddress(QHostAddress::LocalHost);
        test::RawHttpConnection c(service->port(), server);
        const QJsonArray devices = c.get("/management/v1/configureddevices").json()["Value"].toArray();
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices[0].toObject()["UniqueID"].toString(), service->uniqueId());
    }

private slots:
    void cleanup() { stopDriver(); }

    void asked_data()
    {
        // clang-format off
        QTest::addColumn<QString>("api");      // the HTTP server's address
        QTest::addColumn<QString>("from");     // the asker's address
        QTest::addColumn<QString>("to");       // where the question goes
        QTest::addColumn<QByteArray>("question");
        QTest::addColumn<bool>("answered");

        const QHostAddress lan = test::nonLoopbackAddress();
        const QString lanText = lan.toString();
        QString lanBroadcast;
        for (const QNetworkInterface &i : QNetworkInterface::allInterfaces())
            for (const QNetworkAddressEntry &e : i.addressEntries())
                if (e.ip() == lan)
                    lanBroadcast = e.broadcast().toString();

        const auto row = [](const char *name, const QString &api, const QString &from, const QString &to,
                            const QByteArray &question, bool answered) {
            QTest::newRow(name) << api << from << to << question << answered;
        };
        row("loopback: a broadcast on this machine", "127.0.0.1", "0.0.0.0", "127.255.255.255", Question, true);
        row("loopback: sent to the responder", "127.0.0.1", "127.0.0.1", "127.0.0.1", Question, true);
        row("loopback: reserved bytes after the question", "127.0.0.1", "127.0.0.1", "127.0.0.1",
            Question + QByteArray("\x00\x01 reserved", 11), true);
        row("loopback: another question", "127.0.0.1", "127.0.0.1", "127.0.0.1", "alpacadiscovery2", false);
        row("loopback: the question cut short", "127.0.0.1", "127.0.0.1", "127.0.0.1", "alpacadiscovery", false);
        row("IPv6 loopback: sent to the responder", "::1", "::1", "::1", Question, true);
        for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
            const QList<QNetworkAddressEntry> entries = i.addressEntries();
            const bool hasIPv6 = std::any_of(entries.begin(), entries.end(), [](const QNetworkAddressEntry &e) {
                return e.ip().protocol() == QAbstractSocket::IPv6Protocol;
            });
            if (i.flags().testFlag(QNetworkInterface::CanMulticast) && i.flags().testFlag(QNetworkInterface::IsUp) &&
                hasIPv6) {
                row("IPv6, every address: the discovery group", "::", "::", "ff12::a1:9aca%" + i.name(), Question,
                    true);
                break;
            }
        }
        if (!lan.isNull()) {
            row("loopback: an asker on the network", "127.0.0.1", lanText, lanText, Question, false);
            row("every address: an asker on the network", "0.0.0.0", lanText, lanBroadcast, Question, true);
            row("one address: an asker on this machine", lanText, "0.0.0.0", "127.255.255.255", Question, true);
            row("one address: an asker in its network", lanText, lanText, lanBroadcast, Question, true);
        }
        // clang-format on
    }

    // The answer goes only to an asker that can reach the HTTP server where
    // the answer comes from, and that asker finds the server there.
    void asked()
    {
        QFETCH(QString, api);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QByteArray, question);
        QFETCH(bool, answered);

        const quint16 port = freeUdpPort();
        QVERIFY(startService(QHostAddress(api), port));
        Asker asker{QHostAddress(from)};
        QVERIFY(asker.bound);
        asker.socket.writeDatagram(question, QHostAddress(to), port);
        if (answered) {
            const QNetworkDatagram answer = asker.answer();
            QVERIFY(answer.isValid());
            checkFound(answer);
            return;
        }
        // An asker the responder does answer, behind the first one: once it
        // has its answer, the first one's is not still on its way.
        const bool v6 = QHostAddress(api).protocol() == QAbstractSocket::IPv6Protocol;
        const QHostAddress loopback(v6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost);
        Asker control{loopback};
        control.socket.writeDatagram(Question, loopback, port);
        QVERIFY(control.answer().isValid());
        QTest::qWait(0);
        QVERIFY(!asker.socket.hasPendingDatagrams());
    }

    // Another Alpaca server on this machine holding the port with
    // SO_REUSEPORT keeps nobody out: both get a broadcast question, and the
    // client gets this server's answer.
    void sharesThePort()
    {
        const quint16 port = freeUdpPort();
        SharingServer other(port);
        QVERIFY(other.bound());
        QVERIFY(startService(QHostAddress(QHostAddress::LocalHost), port));
        Asker asker{QHostAddress(QHostAddress::AnyIPv4)};
        asker.socket.writeDatagram(Question, QHostAddress("127.255.255.255"), port);
        const QNetworkDatagram answer = asker.answer();
        QVERIFY(answer.isValid());
        checkFound(answer);
        QByteArray heard;
        QTRY_COMPARE((heard += other.received()), Question);
    }
};

QTEST_MAIN(tst_AlpacaDiscovery)
#include "tst_AlpacaDiscovery.moc"
