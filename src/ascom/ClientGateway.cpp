// SPDX-License-Identifier: GPL-3.0-or-later
#include "ascom/ClientGateway.h"

#include "ascom/Focuser.h"
#include "core/ConnectWaiters.h"
#include "core/DriverState.h"
#include "core/SerialPort.h"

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
    std::uint64_t arrival = 0;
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
    // thread writes before the item comes round writes these first.  One
    // write takes every note handed over until it runs.
    traffic::handOver(m_state, std::move(notes));
    if (m_notesWaiting.exchange(true))
        return;
    m_queue.post(
        [this] {
            m_notesWaiting = false;
            traffic::writeHandedOver(m_state);
        },
        DriverThreadQueue::Order::Urgent);
}

bool ClientGateway::connectedNow(const ClientKey &client) const
{
    int epoch = 0;
    {
        const std::lock_guard lock(m_epochsMutex);
        epoch = m_connectedEpochs.value(client, 0);
    }
    return epoch != 0 && m_board.read().clientConnected(epoch);
}

void ClientGateway::run(const ClientKey &client, CallKind kind, Operation operation, Answer answer, Route route,
                        const QHostAddress &sharedPeer)
{
    PendingCall call{client,           std::move(operation), std::move(answer),
                     std::move(route), sharedPeer,           m_state.g_bClientMoving.arrive()};
    if (kind != CallKind::Halt) {
        m_queue.post([this, call = std::move(call), kind] { begin(call, kind); });
        return;
    }
    // The move under way sees it from now on; the call, when it comes round,
    // does not ask for it again.
    if (connectedNow(client))
        m_state.g_bClientMoving.ask(call.arrival);
    m_queue.post([this, call = std::move(call), kind] { begin(call, kind); }, DriverThreadQueue::Order::Urgent);
}

void ClientGateway::forgetEpoch(const ClientKey &client)
{
    const std::lock_guard lock(m_epochsMutex);
    m_connectedEpochs.remove(client);
}

void ClientGateway::setShare(ClientKind kind, int perPeer)
{
    m_queue.post([this, kind, perPeer] { m_registry.setShare(kind, perPeer); });
}

void ClientGateway::release(const ClientKey &client)
{
    // A halt of the client's from now on is refused, not asked for at once.
    forgetEpoch(client);
    m_queue.post([this, client] {
        // An answer delivered meanwhile may have noted it again.
        forgetEpoch(client);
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
    if (kind != CallKind::Connect) {
        deliver(call, perform(call));
        return;
    }
    // The operator's connect runs outside the queue: its pauses serve calls.
    if (m_state.connecting) {
        whenNoConnectRuns(m_state, [this, alive = std::weak_ptr<int>(m_alive), call](const ConnectOutcome &ended) {
            if (alive.expired())
                return;
            // Back through the queue, which never serves a call inside a
            // device exchange.
            m_queue.post([this, call, ended] { deliver(call, ended ? failedWith(*ended) : perform(call)); });
        });
        return;
    }
    // A client's connect that came while another client's ran waited its
    // turn; it fails as that one did rather than shaking hands again.
    const auto linkUp = [this] { return m_state.g_oSerial && m_state.g_oSerial->IsConnected(); };
    if (m_failedConnect && !linkUp() && call.arrival > m_failedConnect->from && call.arrival <= m_failedConnect->upTo) {
        deliver(call, failedWith(m_failedConnect->error));
        return;
    }
    const CallEnd end = perform(call);
    if (end.error && !linkUp())
        m_failedConnect = FailedConnect{call.arrival, m_state.g_bClientMoving.arrivals(), *end.error};
    deliver(call, end);
}

CallEnd ClientGateway::perform(const PendingCall &call)
{
    CallEnd end;
    Focuser &focuser = (*call.lease)->focuser();
    ClientCall made{focuser};
    {
        // What the operation asks for stands where the call arrived among
        // the halts.
        struct Arrival {
            std::uint64_t &running;
            std::uint64_t outer;
            ~Arrival() { running = outer; }
        } arrival{m_state.callArrival, std::exchange(m_state.callArrival, call.arrival)};
        try {
            call.operation(made);
        } catch (const DriverError &e) {
            end.error = e;
        } catch (const std::exception &e) {
            end.fault = QString::fromLocal8Bit(e.what());
        }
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
    if (end.clientEpoch != 0) {
        const std::lock_guard lock(m_epochsMutex);
        m_connectedEpochs.insert(call.client, end.clientEpoch);
    } else if (!end.noPlace) {
        forgetEpoch(call.client);
    }
    // What the operation did is on the board before its client hears of it.
    m_board.publish();
    call.route([answer = call.answer, end] { answer(end); });
}

} // namespace kelto
