// SPDX-License-Identifier: GPL-3.0-or-later
#include "ascom/ClientGateway.h"

#include "ascom/Focuser.h"
#include "core/ConnectWaiters.h"
#include "core/DriverState.h"

#include <QDebug>

#include <exception>
#include <utility>

namespace kelto {

// One operation on its way: the lease is taken when it begins on the
// driver's thread and held through a wait for a connect, until the
// operation has been made.  Copies share it.
struct ClientGateway::PendingCall {
    ClientKey client;
    Operation operation;
    Answer answer;
    Route route;
    QHostAddress sharedPeer;
    std::shared_ptr<std::optional<ClientRegistry::Lease>> lease =
        std::make_shared<std::optional<ClientRegistry::Lease>>();
};

ClientGateway::ClientGateway(DriverState &s, ClientHost &host, QObject *parent)
    : QObject(parent), m_state(s), m_board(s), m_queue(m_board), m_registry(host)
{
    connect(&m_board, &StateBoard::changed, this, &ClientGateway::changed);
    m_state.board = &m_board;
}

ClientGateway::~ClientGateway()
{
    if (m_state.board == &m_board)
        m_state.board = nullptr;
}

StateSnapshot ClientGateway::snapshot() const { return m_board.read(); }

void ClientGateway::log(traffic::Notes notes)
{
    // Handed over at once, not with the queue's item: a line the driver's
    // thread writes before the item comes round writes these first.
    traffic::handOver(m_state, std::move(notes));
    m_queue.post([this] { traffic::writeHandedOver(m_state); });
}

void ClientGateway::run(const ClientKey &client, CallKind kind, Operation operation, Answer answer, Route route,
                        const QHostAddress &sharedPeer)
{
    PendingCall call{client, std::move(operation), std::move(answer), std::move(route), sharedPeer};
    m_queue.post([this, call = std::move(call), kind] { begin(call, kind); });
}

void ClientGateway::setShare(ClientKind kind, int perPeer)
{
    m_queue.post([this, kind, perPeer] { m_registry.setShare(kind, perPeer); });
}

void ClientGateway::release(const ClientKey &client)
{
    m_queue.post([this, client] {
        // The client has gone: a failure of its release has nobody left to
        // report to.
        try {
            m_registry.release(client);
        } catch (const std::exception &e) {
            qWarning().noquote() << "Releasing the object of a client that has gone failed:" << e.what();
        }
    });
}

namespace {

CallEnd failedWith(const DriverError &e)
{
    CallEnd end;
    end.error = e;
    return end;
}

} // namespace

void ClientGateway::begin(PendingCall call, CallKind kind)
{
    try {
        if (std::optional<ClientRegistry::Lease> lease = m_registry.lease(call.client, call.sharedPeer))
            call.lease->emplace(std::move(*lease));
    } catch (const DriverError &e) {
        deliver(call, failedWith(e));
        return;
    }
    if (!*call.lease) {
        CallEnd end;
        end.noPlace = true;
        deliver(call, end);
        return;
    }
    if (kind == CallKind::Connect && !(*call.lease)->focuser().isClientConnected() &&
        !m_registry.withinShare(call.client)) {
        CallEnd end;
        end.beyondShare = true;
        deliver(call, end);
        return;
    }
    if (kind != CallKind::Connect || !m_state.connecting) {
        deliver(call, perform(call));
        return;
    }
    whenNoConnectRuns(m_state, [this, alive = std::weak_ptr<int>(m_alive), call](const ConnectOutcome &ended) {
        if (alive.expired())
            return;
        // Back through the queue, which never serves a call inside a device
        // exchange.
        m_queue.post([this, call, ended] { deliver(call, ended ? failedWith(*ended) : perform(call)); });
    });
}

CallEnd ClientGateway::perform(const PendingCall &call)
{
    CallEnd end;
    Focuser &focuser = (*call.lease)->focuser();
    ClientCall made{focuser};
    try {
        call.operation(made);
    } catch (const DriverError &e) {
        end.error = e;
    } catch (const std::exception &e) {
        end.fault = QString::fromLocal8Bit(e.what());
    }
    end.clientEpoch = focuser.isClientConnected() ? focuser.connectedEpoch() : 0;
    // The lease ends first, so that a release it lets through is this
    // call's to report.
    call.lease->reset();
    if (made.letGo && end.succeeded()) {
        end.clientEpoch = 0;
        try {
            m_registry.release(call.client);
        } catch (const DriverError &e) {
            end.error = e;
        }
    }
    return end;
}

void ClientGateway::deliver(const PendingCall &call, const CallEnd &end)
{
    call.lease->reset();
    // What the operation did is on the board before its client hears of it.
    m_board.publish();
    call.route([answer = call.answer, end] { answer(end); });
}

} // namespace kelto
