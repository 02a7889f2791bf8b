// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ascom/ClientRegistry.h"
#include "core/DriverError.h"
#include "core/DriverThreadQueue.h"
#include "core/StateBoard.h"
#include "core/StateSnapshot.h"
#include "core/TrafficLog.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kelto {

struct DriverState;
class ClientHost;
class Focuser;

// What an operation has of its client, on the driver's thread.
struct ClientCall {
    Focuser &focuser;
    // Set by an operation whose client lets go of its object (an Alpaca
    // disconnect): once the call has gone through, the object is released
    // and the client's next call makes a new one.
    bool letGo = false;
};

// How a client's operation ended, as its client is to be told.
struct CallEnd {
    // The driver refused or failed; for a connect that waited for another,
    // how that one failed.
    std::optional<DriverError> error;
    // Anything else that went wrong inside (out of memory and the like).
    QString fault;
    // Every place of the client's key space is held by clients that are
    // connected or in a call: the operation was not made.
    bool noPlace = false;
    // A connect from a network peer that holds its share of the connected
    // clients already: the operation was not made.
    bool beyondShare = false;
    // The link epoch the client is connected in afterwards; 0 while it is not.
    int clientEpoch = 0;

    bool succeeded() const { return !error && fault.isEmpty() && !noPlace && !beyondShare; }
};

// The one way from the threads that serve network clients into the driver's
// thread.  It owns the state board those threads answer reads from, the
// queue that carries their work to the driver's thread, and the registry of
// every client's driver object, whatever protocol the client speaks.
//
// An operation runs on the driver's thread, between device exchanges, under
// a lease on its client's object: a client that goes away meanwhile (its
// connection closed, a disconnect served in the operation's own pauses)
// gives its object up only once the operation is done with it.  The answer
// goes back through the caller's route once the board shows what the
// operation did, so a read that follows it sees its effect.
//
// The gateway lives on the driver's thread; its public members but the
// signal may be called from any thread.
class ClientGateway : public QObject {
    Q_OBJECT
public:
    using Operation = std::function<void(ClientCall &)>;
    using Answer = std::function<void(const CallEnd &)>;
    // Carries an answer to the thread that serves the client; called on the
    // driver's thread.
    using Route = std::function<void(std::function<void()>)>;

    enum class CallKind {
        Other,
        // Asks for the link: while another connect runs, it waits for that
        // one's outcome rather than running a second handshake inside its
        // pauses, and fails with it.
        Connect,
    };

    ClientGateway(DriverState &s, ClientHost &host, QObject *parent = nullptr);
    // Operations not made yet, and those waiting for a connect, go with it.
    ~ClientGateway() override;

    // The driver's state as last published, at once, without waiting on the
    // device.
    StateSnapshot snapshot() const;
    // Lines for the traffic log, written on the driver's thread in the order
    // given, among the operations.
    void log(traffic::Notes notes);
    // `operation` made for `client` on the driver's thread; `answer` runs
    // through `route` with how it ended.  `sharedPeer`: the network peer
    // the call came from, where it is held to its share of the connected
    // clients (null: it is not).
    void run(const ClientKey &client, CallKind kind, Operation operation, Answer answer, Route route,
             const QHostAddress &sharedPeer = {});
    // Connected clients one network peer may hold in a key space (0: no
    // share), from the operations posted after this on.
    void setShare(ClientKind kind, int perPeer);
    // The client has gone: its object is released once no operation holds it.
    void release(const ClientKey &client);

signals:
    // A new snapshot is on the board; emitted on the driver's thread, so
    // receivers on the network threads get it queued.
    void changed();

private:
    struct PendingCall;

    void begin(PendingCall call, CallKind kind);
    CallEnd perform(const PendingCall &call);
    void deliver(const PendingCall &call, const CallEnd &end);

    DriverState &m_state;
    StateBoard m_board;
    DriverThreadQueue m_queue;
    ClientRegistry m_registry;
    // Operations parked for a connect are dropped once the gateway has gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>();
};

} // namespace kelto
