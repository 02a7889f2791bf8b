// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/IndiEndpoint.h"

#include "ascom/Focuser.h"
#include "core/ConnectWaiters.h"
#include "core/DriverError.h"
#include "core/DriverThreadQueue.h"
#include "core/StateBoard.h"
#include "indi/ClientObjectMap.h"
#include "indi/IndiLog.h"
#include "indi/IndiServer.h"
#include "platform/ServerThread.h"

#include <QDateTime>

#include <exception>

namespace kelto::indi {

IndiEndpoint::IndiEndpoint(DeviceInfo info, ServerThread &thread, DriverState &state, StateBoard &board,
                           DriverThreadQueue &queue, ClientObjectMap &objects)
    : m_thread(thread), m_state(state), m_board(board), m_queue(queue), m_objects(objects),
      m_device(std::move(info), static_cast<DeviceHost &>(*this))
{
    // With nobody to tell, the next client's getProperties catches up.
    connect(&m_board, &StateBoard::changed, this, [this] {
        if (openConnections() > 0)
            m_device.publish();
    });
}

// The server goes first: no client may reach the device once it is being
// torn down.
IndiEndpoint::~IndiEndpoint() { m_server.reset(); }

quint16 IndiEndpoint::start(const QHostAddress &address, quint16 port, const IndiLimits &limits, QString &error)
{
    auto server = std::make_unique<IndiServer>(m_device, static_cast<ClientObjects &>(*this), limits);
    if (server->start(address, port) == 0) {
        error = server->errorString();
        return 0;
    }
    m_server = std::move(server);
    return m_server->port();
}

QHostAddress IndiEndpoint::address() const { return m_server ? m_server->address() : QHostAddress(); }

quint16 IndiEndpoint::port() const { return m_server ? m_server->port() : 0; }

int IndiEndpoint::openConnections() const { return m_server ? m_server->openConnections() : 0; }

void IndiEndpoint::operatorMessage(const QString &text) { m_device.operatorMessage(text); }

DeviceSnapshot IndiEndpoint::snapshot() { return deviceView(m_board.read()); }

namespace {

// The driver's refusal of an operation; none when it went through.
std::optional<QString> attempt(const std::function<void(Focuser &)> &operation, ClientObjectMap &objects,
                               quint64 client)
{
    try {
        operation(objects.object(client));
        return std::nullopt;
    } catch (const DriverError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QStringLiteral("Internal error: %1").arg(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace

void IndiEndpoint::run(quint64 client, bool connects, std::function<void(Focuser &)> operation,
                       std::function<void(const std::optional<QString> &refusal)> done)
{
    // On the driver's thread from here; the outcome goes back through this
    // object's thread once the board shows it.
    auto answer = [&board = m_board, &thread = m_thread, done = std::move(done)](const std::optional<QString> &r) {
        board.publish();
        thread.post([done, r] { done(r); });
    };
    m_queue.post([&state = m_state, &objects = m_objects, alive = std::weak_ptr<int>(m_alive), client, connects,
                  operation = std::move(operation), answer = std::move(answer)] {
        if (!connects) {
            answer(attempt(operation, objects, client));
            return;
        }
        whenNoConnectRuns(state, [&objects, alive, client, operation, answer](const ConnectOutcome &ended) {
            if (alive.expired())
                return;
            answer(ended ? std::optional<QString>(ended->description()) : attempt(operation, objects, client));
        });
    });
}

void IndiEndpoint::broadcast(const QByteArray &bytes)
{
    if (m_server)
        m_server->broadcast(bytes);
}

QString IndiEndpoint::timestamp()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

void IndiEndpoint::release(quint64 client)
{
    // The connection has gone; a failure of the release has nobody left to
    // report to.
    m_queue.post([&objects = m_objects, client] {
        try {
            objects.release(client);
        } catch (const std::exception &e) {
            qCWarning(lcIndi, "Releasing an INDI client's object failed: %s", e.what());
        }
    });
}

} // namespace kelto::indi
