// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/ClientCalls.h"
#include "alpaca/ConnectionLimits.h"
#include "alpaca/Dispatcher.h"
#include "alpaca/PageSetup.h"
#include "core/DriverThreadQueue.h"
#include "core/StateBoard.h"

#include <QObject>
#include <QString>
#include <memory>

namespace kelto {
struct DriverState;
class ClientHost;
class Profile;
class ServerThread;
} // namespace kelto

namespace kelto::alpaca {

struct AlpacaSettings;
class AlpacaEndpoint;

// The network interface as a whole.  Its sockets run on a thread of their
// own and answer reads there from the state board at once, whatever the
// driver's thread is doing; calls that act on the driver are handed to the
// driver's thread and made there, through each client's own driver object,
// between device exchanges.  This object lives on the driver's thread.
class AlpacaService : public QObject, private DriverAccess {
    Q_OBJECT
public:
    // settingsFile is shown on the setup page as where the settings live.
    AlpacaService(DriverState &state, ClientHost &host, Profile &profile, QString settingsFile,
                  QObject *parent = nullptr);
    ~AlpacaService() override;

    // Listens as the settings say and writes the address bound to the log.
    // False when the HTTP port cannot be bound (the reason is logged); a
    // discovery port that cannot be bound only costs discovery.
    bool start(const AlpacaSettings &settings);
    // Why the last start failed, naming the address and port.
    QString errorString() const { return m_error; }

    // The limits connections are held to from the next start on.
    void setConnectionLimits(const ConnectionLimits &limits) { m_limits = limits; }

    quint16 port() const { return m_port; }
    quint16 discoveryPort() const { return m_discoveryPort; }
    int openConnections() const;
    QString uniqueId() const { return m_uniqueId; }
    ClientRegistry &clients() { return m_calls.registry(); }

private:
    StateSnapshot state() override;
    void log(traffic::Notes notes) override;
    void call(const Member &member, quint32 client, const Arguments &args,
              std::function<void(const CallOutcome &)> done) override;
    void setup(const SetupCall &call, std::function<void(const SetupAnswer &)> done) override;
    void answerSetup(const SetupCall &call, const std::function<void(const SetupAnswer &)> &done);
    const NightHistory *history() override { return m_history; }
    const MessageLog *operatorMessages() override { return m_messages; }

    DriverState &m_state;
    Profile &m_profile;
    QString m_settingsFile;
    QString m_uniqueId;
    QString m_error;
    ConnectionLimits m_limits;
    quint16 m_port = 0;
    quint16 m_discoveryPort = 0;
    StateBoard m_board;
    DriverThreadQueue m_queue;
    ClientCalls m_calls;
    PageSetup m_pageSetup;
    const NightHistory *m_history;
    const MessageLog *m_messages;
    std::unique_ptr<ServerThread> m_thread;
    AlpacaEndpoint *m_endpoint = nullptr;
};

} // namespace kelto::alpaca
