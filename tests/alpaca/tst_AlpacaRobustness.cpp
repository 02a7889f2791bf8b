// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/AlpacaService.h"
#include "alpaca/AlpacaSettings.h"
#include "alpaca/ConnectionLimits.h"
#include "ascom/ClientHost.h"
#include "support/AlpacaFixture.h"
#include "support/DriverFixture.h"
#include "ui/frmSetup.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <memory>
#include <set>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace kelto;
using namespace kelto::alpaca;

namespace {

// A connection the server has taken must be answered or closed this soon
// after its client has sent the last byte.
constexpr qint64 HangBoundMs = 8000;
// Connections of the barrage open at once, besides the slow one and the
// flood: enough to overlap, few enough to stay under the server's bound.
constexpr int Concurrent = 16;

struct Answer {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// Takes the complete answers off the front of `in`.  A head that is not
// HTTP is a problem; an answer still arriving is left in `in`.
QString takeAnswers(QByteArray &in, QList<Answer> &out, bool headRequest = false)
{
    static const QRegularExpression statusLine("^HTTP/1\\.[01] (\\d{3}) [^\\r\\n]*$");
    for (;;) {
        const qsizetype end = in.indexOf("\r\n\r\n");
        if (end < 0)
            return in.startsWith("HTTP/1.") || QByteArray("HTTP/1.").startsWith(in.left(7))
                       ? QString()
                       : QStringLiteral("not an HTTP answer: ") + QString::fromLatin1(in.left(60).toPercentEncoding());
        const QList<QByteArray> lines = in.left(end).split('\n');
        const auto match = statusLine.match(QString::fromLatin1(lines[0].chopped(lines[0].endsWith('\r'))));
        if (!match.hasMatch())
            return QStringLiteral("bad status line: ") + QString::fromLatin1(lines[0].toPercentEncoding());
        Answer a;
        a.status = match.captured(1).toInt();
        qint64 length = -1;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                return QStringLiteral("bad header line: ") + QString::fromLatin1(line.toPercentEncoding());
            const QByteArray name = line.left(colon).trimmed().toLower();
            if (name == "content-length") {
                bool ok = false;
                length = line.mid(colon + 1).trimmed().toLongLong(&ok);
                if (!ok || length < 0)
                    return QStringLiteral("bad Content-Length");
            } else if (name == "content-type") {
                a.contentType = line.mid(colon + 1).trimmed();
            }
        }
        if (length < 0)
            return QStringLiteral("answer without Content-Length");
        const qint64 bodyLength = headRequest ? 0 : length;
        if (in.size() < end + 4 + bodyLength)
            return QString();
        a.body = in.mid(end + 4, bodyLength);
        in.remove(0, end + 4 + bodyLength);
        out << a;
    }
}

// The forms an answer of the interface may take.
QString answerProblem(const Answer &a, bool headRequest)
{
    switch (a.status) {
    case 200: {
        if (a.contentType != "application/json")
            return QStringLiteral("200 with Content-Type ") + QString::fromLatin1(a.contentType);
        if (headRequest)
            return QString();
        const QJsonObject o = QJsonDocument::fromJson(a.body).object();
        for (const char *key : {"ClientTransactionID", "ServerTransactionID", "ErrorNumber", "ErrorMessage"})
            if (!o.contains(QLatin1String(key)))
                return QStringLiteral("JSON answer without %1: %2").arg(key, QString::fromUtf8(a.body.left(200)));
        return QString();
    }
    case 400:
    case 404:
    case 405:
    case 408:
    case 413:
    case 501:
    case 503:
    case 505:
        if (!a.contentType.startsWith("text/plain"))
            return QStringLiteral("%1 with Content-Type %2").arg(a.status).arg(QString::fromLatin1(a.contentType));
        if (!headRequest && a.body.isEmpty())
            return QStringLiteral("%1 without a reason").arg(a.status);
        return QString();
    default: return QStringLiteral("status %1").arg(a.status);
    }
}

QByteArray request(const QByteArray &verb, const QByteArray &target, const QByteArray &body = {}, bool close = true,
                   const QByteArray &extraHeaders = {})
{
    QByteArray r = verb + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    if (close)
        r += "Connection: close\r\n";
    if (verb == "PUT" || !body.isEmpty())
        r += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + QByteArray::number(body.size()) +
             "\r\n";
    return r + "\r\n" + body;
}

const QByteArray Api = "/api/v1/focuser/0/";

// What one connection of the barrage sends, and what it must get back.
struct Probe {
    QString name;
    QByteArray bytes;
    int byteIntervalMs = 0; // the slow client: one byte at a time
    bool halfClose = false; // sends no "Connection: close": ends its side instead
    int answers = -1;       // exact count, or -1 when the server may also drop it unanswered
    std::set<int> statuses; // empty: any form the interface has
    bool headRequest = false;
    bool orderedIds = false; // answers echo ClientTransactionID 1, 2, 3, ... in order
    bool deaf = false;       // reads no answer: they back up to the server
};

Probe probe(const QString &name, const QByteArray &bytes, int answers, std::set<int> statuses = {})
{
    Probe p;
    p.name = name;
    p.bytes = bytes;
    p.answers = answers;
    p.statuses = std::move(statuses);
    return p;
}

Probe halfClosed(const QString &name, const QByteArray &bytes, int answers = -1)
{
    Probe p = probe(name, bytes, answers);
    p.halfClose = true;
    return p;
}

QByteArray randomBytes(QRandomGenerator &rng, int size)
{
    QByteArray b(size, '\0');
    for (char &c : b)
        c = char(rng.bounded(256));
    return b;
}

template <typename T>
const T &pick(QRandomGenerator &rng, const QList<T> &from)
{
    return from[rng.bounded(int(from.size()))];
}

// A request assembled from pieces that are each wrong in some way the
// server must survive.  Only members whose call cannot change the move
// are named, so the move's end stays predictable.
Probe randomRequest(QRandomGenerator &rng, int n)
{
    static const QList<QByteArray> verbs{"GET",  "GET",     "PUT", "PUT", "DELETE",     "PATCH",
                                         "POST", "OPTIONS", "get", "G3T", "FROBNICATE", "PUT\x01"};
    static const QList<QByteArray> segments{"api",      "v1",       "v2",         "focuser",  "Focuser",    "0",
                                            "00",       "1",        "-1",         "99999",    "4294967296", "%30",
                                            "%zz",      "%",        "%4",         "%C3%28",   "%FF",        "\xff\xfe",
                                            "position", "ismoving", "maxstep",    "Position", "frobnicate", "",
                                            "..",       "setup%00", "management", "%2F",      "a b",        "name"};
    static const QList<QByteArray> names{"ClientID", "clientid", "ClientTransactionID", "Position", "x", "", "%zz",
                                         "%C3%28",   "a+b",      "Connected%00"};
    static const QList<QByteArray> values{"1",    "-1", "4294967296", "abc", "%",   "%4",   "%41",
                                          "\xff", "+",  "",           "%00", "1e3", "0x10", "%E2%82"};
    static const QList<QByteArray> versions{"HTTP/1.1", "HTTP/1.1", "HTTP/1.0", "HTTP/9.9", "HTTP/1.1 extra", ""};

    const QByteArray verb = pick(rng, verbs);
    QByteArray path = rng.bounded(4) ? "/api/v1/focuser/0" : "";
    for (int i = rng.bounded(1, 5); i > 0; --i)
        path += '/' + pick(rng, segments);
    QByteArray form;
    for (int i = rng.bounded(5); i > 0; --i)
        form += (form.isEmpty() ? "" : "&") + pick(rng, names) + (rng.bounded(5) ? "=" : "") + pick(rng, values);
    const bool inBody = verb == "PUT" && rng.bounded(2);
    const QByteArray target = inBody || form.isEmpty() ? path : path + '?' + form;
    const QByteArray body = inBody ? form : QByteArray();
    QByteArray r = verb + ' ' + target + ' ' + pick(rng, versions) + "\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!body.isEmpty())
        r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    Probe p =
        probe(QStringLiteral("random request %1: ").arg(n) + QString::fromLatin1(r.left(80).toPercentEncoding(" /?&=")),
              r + "\r\n" + body, -1);
    return p;
}

// The barrage, made once from the seed so that it can be run twice alike.
struct Barrage {
    Probe slow;
    std::vector<Probe> probes;
    std::vector<Probe> flood;
};

Barrage makeBarrage(quint32 seed, qint32 target)
{
    QRandomGenerator rng(seed);
    Barrage b;
    const auto add = [&](Probe p) { b.probes.push_back(std::move(p)); };
    const QByteArray moveElsewhere = "Position=" + QByteArray::number(target / 2);

    b.slow = probe("slow client", request("GET", Api + "position?ClientID=1&ClientTransactionID=5"), 1, {200});
    b.slow.byteIntervalMs = 50;

    for (int i = 0; i < 12; ++i)
        add(halfClosed(QStringLiteral("random bytes %1").arg(i), randomBytes(rng, rng.bounded(1, 3000))));
    for (int i = 0; i < 30; ++i)
        add(randomRequest(rng, i));

    // Cut off and then ended: nothing may be answered, nor acted on.
    for (const QByteArray &cut :
         {QByteArray("G"), QByteArray("GET"), QByteArray("GET "), "GET " + Api + "position",
          "GET " + Api + "position HTTP/1.1", "GET " + Api + "position HTTP/1.1\r\nHost: 127.0.0.1\r\n",
          "PUT " + Api + "move HTTP/1.1\r\nContent-Length: 100\r\n\r\n" + moveElsewhere,
          "PUT " + Api + "halt HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nCli"})
        add(halfClosed("truncated " + QString::fromLatin1(cut.left(40).toPercentEncoding(" /")), cut, 0));

    for (const QByteArray verb : {"DELETE", "PATCH", "POST", "OPTIONS"})
        add(probe(QString::fromLatin1(verb), request(verb, Api + "halt"), 1, {400, 404, 405}));
    for (const QByteArray verb : {"FROBNICATE", "get", "G\x01T", "PUT PUT"})
        add(probe("garbage verb " + QString::fromLatin1(verb.toPercentEncoding()), request(verb, Api + "halt"), -1,
                  {400, 404, 405}));
    {
        Probe head = probe("HEAD", request("HEAD", Api + "position?ClientID=1"), -1);
        head.headRequest = true;
        add(head);
    }

    for (const QByteArray &target :
         {QByteArray("/api/v1/focuser/1/position"), QByteArray("/api/v1/focuser/-1/position"),
          QByteArray("/api/v1/focuser/A/position"), QByteArray("/api/v1/focuser/99999999999/position"),
          QByteArray("/api/v2/focuser/0/position"), QByteArray("/api/v1/Focuser/0/position"),
          QByteArray("/api/v1/switch/0/position"), QByteArray("/api/v1/focuser/0/"),
          QByteArray("/api/v1/focuser/0/position/extra"), QByteArray("/api//focuser"), QByteArray("/api"),
          QByteArray("/"), QByteArray("/../../etc/passwd"), QByteArray("/management/v9/description"),
          "/api/v1/focuser/0/" + QByteArray(4000, 'a'),
          // Escapes that are broken or decode to what is not UTF-8.
          QByteArray("/api/v1/focuser/0/pos%zzition"), QByteArray("/api/v1/focuser/0/position%"),
          QByteArray("/api/v1/focuser/0/position%4"), QByteArray("/api/v1/focuser/%30%/position"),
          QByteArray("/api/v1/focuser/0/%C3%28"), QByteArray("/api/v1/focuser/0/%FFposition"),
          QByteArray("/api/v1/focuser/0/position%00")})
        add(probe("path " + QString::fromLatin1(target.left(50)), request("GET", target), 1, {400, 404}));
    for (const QByteArray &raw : {QByteArray("/api/v1/focuser/0/\xff\xfe"), QByteArray("/api/v1/focuser/0/po sition"),
                                  QByteArray("/api/v1/focuser/0/\x01"), QByteArray("*"),
                                  QByteArray("http://127.0.0.1/api/v1/focuser/9/position")})
        add(probe("raw path " + QString::fromLatin1(raw.toPercentEncoding("/")), request("GET", raw), -1, {400, 404}));

    // Escapes that are whole, decoded where they stand: these may be served
    // or refused, and must not break anything.
    for (const QByteArray &target :
         {QByteArray("/api/v1/focuser/0%2Fposition"), Api + "position?ClientID=%FF",
          Api + "position?ClientID=%C3%28&ClientTransactionID=1", Api + "position?ClientID=1%26ClientID=2"})
        add(probe("pre-decoded " + QString::fromLatin1(target), request("GET", target), 1, {200, 400}));

    for (const QByteArray &query :
         {QByteArray("ClientID=%zz"), QByteArray("ClientTransactionID=%4"), QByteArray("ClientID=1&clientid=1"),
          QByteArray("%=1"), QByteArray("ClientTransactionID=1&CLIENTTRANSACTIONID=2")})
        add(probe("query " + QString::fromLatin1(query), request("GET", Api + "position?" + query), 1, {400}));
    for (const QByteArray &body :
         {"Position=%" + QByteArray::number(target), moveElsewhere + "&Position=1", moveElsewhere + "%C3%28",
          moveElsewhere + "&ClientID=1&ClientID=2", moveElsewhere + "&x=%FF", "pOSITION=" + QByteArray::number(target),
          moveElsewhere + ".5", QByteArray("Position=2147483648"), QByteArray("Position=+-5")})
        add(probe("move body " + QString::fromLatin1(body), request("PUT", Api + "move", body), 1, {400}));
    add(probe("connected twice", request("PUT", Api + "connected", "Connected=false&Connected=false&ClientID=1"), 1,
              {400}));
    add(probe("halt with a broken body", request("PUT", Api + "halt", "ClientID=1&%zz"), 1, {400}));

    // Bodies and heads too large to be taken in; none may be acted on.
    add(probe("1 MiB body", request("PUT", Api + "move", moveElsewhere + "&x=" + QByteArray(1024 * 1024, 'x')), 1,
              {413}));
    add(probe("1 MiB header",
              request("GET", Api + "position", {}, true, "X-Pad: " + QByteArray(1024 * 1024, 'y') + "\r\n"), 1, {413}));
    add(halfClosed("Content-Length far beyond the data",
                   "PUT " + Api + "move HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n" + moveElsewhere));
    add(halfClosed("negative Content-Length", "PUT " + Api + "move HTTP/1.1\r\nContent-Length: -5\r\n\r\nPosition"));
    add(halfClosed("broken chunk size", "PUT " + Api + "move HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" +
                                            moveElsewhere + "\r\n0\r\n\r\n"));

    // Many requests in one write, answered in order.
    {
        QByteArray pipeline;
        for (int id = 1; id <= 20; ++id)
            pipeline += request("GET",
                                Api + (id % 2 ? "position" : "ismoving") +
                                    "?ClientID=1&ClientTransactionID=" + QByteArray::number(id),
                                {}, id == 20);
        Probe p = probe("pipelined", pipeline, 20, {200});
        p.orderedIds = true;
        add(p);
        add(probe("pipelined with malformed ones",
                  request("GET", Api + "ismoving", {}, false) + request("GET", Api + "frobnicate", {}, false) +
                      request("PUT", Api + "move", moveElsewhere + "&Position=2", false) +
                      request("GET", Api + "position?ClientID=%zz", {}, false) + request("GET", Api + "maxstep"),
                  5));
        add(halfClosed("pipelined, then garbage",
                       request("GET", Api + "ismoving", {}, false) + randomBytes(rng, 200) + "\r\n\r\n"));
    }

    // A crowd beyond the server's connection bound: some are refused.
    for (int i = 0; i < 100; ++i)
        b.flood.push_back(probe(
            QStringLiteral("crowd %1").arg(i),
            request("GET", Api + "ismoving?ClientID=1&ClientTransactionID=" + QByteArray::number(i)), 1, {200, 503}));
    return b;
}

// One connection of the barrage, driven by its socket's signals.
class Session {
public:
    Session(const Probe &probe, quint16 port) : m_probe(probe)
    {
        m_clock.start();
        QObject::connect(&m_socket, &QTcpSocket::connected, [this] { startSending(); });
        if (m_probe.deaf)
            m_socket.setReadBufferSize(1);
        else
            QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_in += m_socket.readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::bytesWritten, [this] { checkSent(); });
        QObject::connect(&m_socket, &QTcpSocket::stateChanged, [this](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::UnconnectedState && m_closedMs < 0) {
                if (m_socket.isOpen())
                    m_in += m_socket.readAll();
                m_closedMs = m_clock.elapsed();
            }
        });
        QObject::connect(&m_timer, &QTimer::timeout, [this] { sendNextByte(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    bool done() const { return m_closedMs >= 0; }
    // Connected, and every byte it had to send is out.
    bool sentAll() const
    {
        return m_socket.state() == QAbstractSocket::ConnectedState && m_written >= m_probe.bytes.size() &&
               m_socket.bytesToWrite() == 0;
    }
    // The whole answers received so far.
    QList<Answer> answers() const
    {
        QByteArray in = m_in;
        QList<Answer> got;
        takeAnswers(in, got, m_probe.headRequest);
        return got;
    }

    // "" when everything the connection got back is as it must be.
    QString problem() const
    {
        if (!done())
            return QStringLiteral("still open %1 ms after its last byte").arg(m_clock.elapsed() - m_sentMs);
        if (m_sentMs >= 0 && m_closedMs - m_sentMs > HangBoundMs)
            return QStringLiteral("closed only %1 ms after its last byte").arg(m_closedMs - m_sentMs);
        QByteArray in = m_in;
        QList<Answer> answers;
        if (const QString bad = takeAnswers(in, answers, m_probe.headRequest); !bad.isEmpty())
            return bad;
        if (!in.isEmpty())
            return QStringLiteral("an answer cut off: ") + QString::fromLatin1(in.left(60).toPercentEncoding());
        if (m_probe.answers >= 0 && answers.size() != m_probe.answers)
            return QStringLiteral("%1 answers instead of %2").arg(answers.size()).arg(m_probe.answers);
        for (qsizetype i = 0; i < answers.size(); ++i) {
            const Answer &a = answers[i];
            if (const QString bad = answerProblem(a, m_probe.headRequest); !bad.isEmpty())
                return bad;
            if (!m_probe.statuses.empty() && !m_probe.statuses.count(a.status) && a.status != 503)
                return QStringLiteral("status %1").arg(a.status);
            if (m_probe.orderedIds && a.status == 200 &&
                QJsonDocument::fromJson(a.body)["ClientTransactionID"].toInteger() != i + 1)
                return QStringLiteral("answer %1 out of order").arg(i + 1);
        }
        return QString();
    }

private:
    void startSending()
    {
        if (m_probe.byteIntervalMs > 0) {
            m_timer.start(m_probe.byteIntervalMs);
            sendNextByte();
        } else {
            m_socket.write(m_probe.bytes);
            m_written = m_probe.bytes.size();
        }
    }

    void sendNextByte()
    {
        if (m_written >= m_probe.bytes.size() || m_socket.state() != QAbstractSocket::ConnectedState) {
            m_timer.stop();
            return;
        }
        m_socket.write(m_probe.bytes.mid(m_written++, 1));
    }

    void checkSent()
    {
        if (m_sentMs >= 0 || m_written < m_probe.bytes.size() || m_socket.bytesToWrite() > 0)
            return;
        m_sentMs = m_clock.elapsed();
        // Ends the sending side only: the server sees the end of the input
        // and must still be able to answer.
        if (m_probe.halfClose)
            ::shutdown(int(m_socket.socketDescriptor()), SHUT_WR);
    }

    const Probe &m_probe;
    QTcpSocket m_socket;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QByteArray m_in;
    qsizetype m_written = 0;
    qint64 m_sentMs = -1;
    qint64 m_closedMs = -1;
};

// The client that keeps asking ismoving and position on one keep-alive
// connection, the next question as soon as the last one is answered.
class Poller {
public:
    explicit Poller(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { read(); });
    }

    // One call, waited for in the event loop.
    QJsonObject call(const QByteArray &verb, const QByteArray &member, const QByteArray &form = {})
    {
        m_reply = {};
        bool answered = false;
        m_onAnswer = [&](const QJsonObject &r) {
            m_reply = r;
            answered = true;
        };
        send(verb, member, form);
        if (!QTest::qWaitFor([&] { return answered; }, 10000))
            m_problems
                << QStringLiteral("no answer to %1 %2").arg(QString::fromLatin1(verb), QString::fromLatin1(member));
        m_onAnswer = nullptr;
        return m_reply;
    }

    void startPolling()
    {
        m_onAnswer = [this](const QJsonObject &r) {
            m_slowestMs = std::max(m_slowestMs, m_since.elapsed());
            if (r["ErrorNumber"].toInt() != 0)
                m_problems << QStringLiteral("poll answered %1").arg(r["ErrorMessage"].toString());
            if (m_askedMoving) {
                moving = r["Value"].toBool();
                movingAnswers += moving;
            } else {
                position = r["Value"].toInt();
            }
            ++answers;
            if (!m_polling)
                return;
            m_askedMoving = !m_askedMoving;
            m_since.start();
            send("GET", m_askedMoving ? "ismoving" : "position");
        };
        m_polling = true;
        m_askedMoving = true;
        m_slowestMs = 0;
        m_since.start();
        send("GET", "ismoving");
    }

    // Waits for the question in flight, so that the connection is free.
    void stopPolling()
    {
        m_polling = false;
        if (!QTest::qWaitFor([this] { return m_pending == 0; }, 10000))
            m_problems << QStringLiteral("the last poll was not answered");
        m_onAnswer = nullptr;
    }

    qint64 slowestMs() const { return m_slowestMs; }
    const QStringList &problems() const { return m_problems; }

    int answers = 0;
    int movingAnswers = 0;
    bool moving = true;
    int position = -1;

private:
    void send(const QByteArray &verb, const QByteArray &member, const QByteArray &form = {})
    {
        const QByteArray ids = "ClientID=1&ClientTransactionID=" + QByteArray::number(++m_transaction);
        ++m_pending;
        m_socket.write(verb == "GET" ? request("GET", Api + member + '?' + ids, {}, false)
                                     : request("PUT", Api + member, form.isEmpty() ? ids : form + '&' + ids, false));
    }

    void read()
    {
        m_in += m_socket.readAll();
        QList<Answer> got;
        if (const QString bad = takeAnswers(m_in, got); !bad.isEmpty())
            m_problems << bad;
        for (const Answer &a : got) {
            --m_pending;
            if (const QString bad = answerProblem(a, false); !bad.isEmpty() || a.status != 200) {
                m_problems << QStringLiteral("poll got %1 %2").arg(a.status).arg(bad);
                continue;
            }
            if (m_onAnswer)
                m_onAnswer(QJsonDocument::fromJson(a.body).object());
        }
    }

    QTcpSocket m_socket;
    QByteArray m_in;
    QJsonObject m_reply;
    std::function<void(const QJsonObject &)> m_onAnswer;
    QElapsedTimer m_since;
    qint64 m_slowestMs = 0;
    QStringList m_problems;
    quint32 m_transaction = 0;
    int m_pending = 0;
    bool m_polling = false;
    bool m_askedMoving = true;
};

qint64 residentBytes()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

} // namespace

// Malformed, random, oversized, slow and crowded requests thrown at the
// network interface while a network client's move runs, all on this one
// thread with the server, as the driver's clients share its event loop.
class tst_AlpacaRobustness : public QObject, test::AlpacaFixtureHolder {
    Q_OBJECT

    // Runs every probe, the slow one from the start and the crowd last;
    // returns the problems found, each with its probe's name.
    QStringList run(const Barrage &b)
    {
        std::vector<std::unique_ptr<Session>> sessions;
        std::vector<const Probe *> probeOf;
        const auto launch = [&](const Probe &p) {
            sessions.push_back(std::make_unique<Session>(p, service->port()));
            probeOf.push_back(&p);
        };
        launch(b.slow);
        std::size_t next = 0;
        bool crowdSent = false;
        QTimer feeder;
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            int open = 0;
            for (std::size_t i = 1; i < sessions.size(); ++i)
                open += !sessions[i]->done();
            while (next < b.probes.size() && open < Concurrent) {
                launch(b.probes[next++]);
                ++open;
            }
            // The crowd goes last, when even the slow client is done: it is
            // more than the server keeps connections for, and may take the
            // slow client's place.
            if (next == b.probes.size() && open == 0 && sessions[0]->done() && !crowdSent) {
                for (const Probe &p : b.flood)
                    launch(p);
                crowdSent = true;
            }
        });
        feeder.start(5);
        const bool finished = QTest::qWaitFor(
            [&] {
                if (!crowdSent)
                    return false;
                for (const auto &s : sessions)
                    if (!s->done())
                        return false;
                return true;
            },
            25000);
        feeder.stop();
        QStringList problems;
        if (!finished)
            problems << QStringLiteral("barrage not finished in 25 s (%1 of %2 probes started)")
                            .arg(next)
                            .arg(b.probes.size());
        for (std::size_t i = 0; i < sessions.size(); ++i)
            if (const QString p = sessions[i]->problem(); !p.isEmpty())
                problems << probeOf[i]->name + QStringLiteral(": ") + p;
        return problems;
    }

private slots:
    void initTestCase()
    {
        // Buffers of the large requests are handed back to the system when
        // freed, instead of the allocator raising its threshold after the
        // first and keeping the next ones: what stays resident is then what
        // the server keeps.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    }

    void cleanup() { stopDriver(); }

    void barrageDuringAMove()
    {
        QElapsedTimer total;
        total.start();
        const quint32 seed = qEnvironmentVariableIsSet("KELTO_BARRAGE_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("KELTO_BARRAGE_SEED"))
                                 : QRandomGenerator::global()->generate();
        qInfo("barrage seed %u (set KELTO_BARRAGE_SEED to repeat)", seed);

        startDriver({"--speed", "40"});

        Poller poller(service->port());
        QCOMPARE(poller.call("PUT", "connected", "Connected=true")["ErrorNumber"].toInt(), 0);

        const QList<qint32> targets{4000, 500};
        QList<qint64> resident;
        for (const qint32 target : targets) {
            const Barrage barrage = makeBarrage(seed, target);
            QCOMPARE(poller.call("PUT", "move", "Position=" + QByteArray::number(target))["ErrorNumber"].toInt(), 0);
            poller.startPolling();
            const int movingBefore = poller.movingAnswers;
            const QStringList problems = run(barrage);
            QVERIFY2(problems.isEmpty(), qPrintable(problems.mid(0, 12).join('\n')));
            QVERIFY2(poller.movingAnswers > movingBefore, "the move was over before the barrage");
            // Loose on purpose: a poll that waited for the barrage or the
            // move to end would take far longer; latency figures are the
            // benchmark's business.
            QVERIFY2(poller.slowestMs() < 10000,
                     qPrintable(QStringLiteral("a poll waited %1 ms").arg(poller.slowestMs())));

            QVERIFY2(QTest::qWaitFor([&] { return !poller.moving; }, 30000), "the move did not end");
            poller.stopPolling();
            QVERIFY2(poller.problems().isEmpty(), qPrintable(poller.problems().join('\n')));
            QCOMPARE(poller.call("GET", "position")["Value"].toInt(), target);
            QCOMPARE(poller.call("GET", "ismoving")["Value"].toBool(), false);
            QCOMPARE(fx->sim.position(), target);

            // Refused peers are let go and every socket of the barrage is
            // deleted before memory is read.
            QTRY_COMPARE_WITH_TIMEOUT(service->openConnections(), 1, 10000);
            QTest::qWait(200);
            resident << residentBytes();
        }
        const qint64 grown = resident[1] - resident[0];
        qInfo("resident memory after the first barrage %lld KiB, after the second %lld KiB", resident[0] / 1024,
              resident[1] / 1024);
#ifndef __SANITIZE_ADDRESS__
        // AddressSanitizer keeps freed memory in quarantine on purpose, so
        // only a plain build can tell flat memory from growth.
        QVERIFY2(std::abs(grown) < 4 * 1024 * 1024,
                 qPrintable(QStringLiteral("resident memory changed by %1 KiB").arg(grown / 1024)));
#endif
        qInfo("barrage test took %lld ms", total.elapsed());
    }

    void haltGetsThrough_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("kinds"); // of the connections that hold every slot, in turn

        QTest::newRow("silent connections") << QStringList{"silent"};
        QTest::newRow("kept-alive connections") << QStringList{"kept alive"};
        QTest::newRow("request heads that never end") << QStringList{"slow head"};
        QTest::newRow("bodies that never end") << QStringList{"slow body"};
        QTest::newRow("all of them, and clients that read no answer")
            << QStringList{"silent", "kept alive", "slow head", "slow body", "deaf"};
        // clang-format on
    }

    // Every connection slot held by clients that wait, dawdle or read
    // nothing: another client still gets its move in, and then its Halt
    // through while the motor runs, which stops short.  The holders' own
    // time limits are far off; only the room made for a newcomer lets it in.
    void haltGetsThrough()
    {
        QFETCH(QStringList, kinds);
        ConnectionLimits limits;
        limits.roomGrace = std::chrono::milliseconds(0);
        startDriver({"--speed", "20"}, true, limits);
        {
            Poller first(service->port());
            QCOMPARE(first.call("PUT", "connected", "Connected=true")["ErrorNumber"].toInt(), 0);
        }
        QTRY_COMPARE(service->openConnections(), 0);

        std::vector<Probe> holds;
        for (int i = 0; i < limits.maxConnections; ++i) {
            const QString kind = kinds[i % kinds.size()];
            Probe p;
            p.name = kind;
            if (kind == "kept alive") {
                p.bytes = request("GET", Api + "connected?ClientID=7", {}, false);
            } else if (kind == "slow head") {
                p.bytes = "GET " + Api + "position HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            } else if (kind == "slow body") {
                p.bytes = "PUT " + Api + "move HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\nPosition=";
            } else if (kind == "deaf") {
                for (int n = 0; n < 1000; ++n)
                    p.bytes += request("GET", "/setup", {}, false);
                p.deaf = true;
            }
            holds.push_back(p);
        }
        std::vector<std::unique_ptr<Session>> holders;
        for (const Probe &p : holds)
            holders.push_back(std::make_unique<Session>(p, service->port()));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return service->openConnections() == limits.maxConnections &&
                       std::all_of(holders.begin(), holders.end(), [](const auto &h) { return h->sentAll(); });
            },
            20000));

        // Once the move runs it holds the thread, and everything else runs
        // in its pauses: the halt is sent from a timer as soon as the motor
        // turns, wherever the test is waiting then.
        const Probe haltProbe = probe("halt", request("PUT", Api + "halt", "ClientID=1"), 1, {200});
        std::unique_ptr<Session> halt;
        bool movingAtHalt = false;
        QTimer launcher;
        QObject::connect(&launcher, &QTimer::timeout, [&] {
            if (!halt && fx->sim.moving()) {
                movingAtHalt = true;
                halt = std::make_unique<Session>(haltProbe, service->port());
            }
        });
        launcher.start(5);
        const qint32 target = 15000;
        Poller mover(service->port());
        QCOMPARE(mover.call("PUT", "move", "Position=" + QByteArray::number(target))["ErrorNumber"].toInt(), 0);
        QVERIFY2(QTest::qWaitFor([&] { return halt && halt->done(); }, 60000), "the halt was not answered");
        launcher.stop();
        QVERIFY(movingAtHalt);
        QCOMPARE(halt->problem(), QString());
        QCOMPARE(QJsonDocument::fromJson(halt->answers().front().body)["ErrorNumber"].toInt(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(!fx->sim.moving(), 10000);
        Poller after(service->port());
        QVERIFY(QTest::qWaitFor([&] { return !after.call("GET", "ismoving")["Value"].toBool(); }, 10000));
        const int stopped = after.call("GET", "position")["Value"].toInt();
        QVERIFY2(stopped < target, qPrintable(QString::number(stopped)));
        QCOMPARE(fx->sim.position(), stopped);
        QVERIFY2(after.problems().isEmpty(), qPrintable(after.problems().join('\n')));
    }
};

QTEST_MAIN(tst_AlpacaRobustness)
#include "tst_AlpacaRobustness.moc"
