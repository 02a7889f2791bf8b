// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/ConnectionLimits.h"
#include "alpaca/Dispatcher.h"
#include "alpaca/PageSetup.h"

#include <QObject>
#include <QString>

#include <memory>

namespace kelto {
class ClientGateway;
class Profile;
class ServerThread;
} // namespace kelto

namespace kelto::alpaca {

struct AlpacaSettings;
class AlpacaEndpoint;

// The network interface as a whole.  Its sockets run on a thread of their
// own and answer reads there from the gateway's snapshot at once, whatever
// the driver's thread is doing; calls that act on the driver go through the
// gateway, each under the calling ClientID's own driver object.  This
// object lives on the driver's thread.
class AlpacaService : public QObject, private DriverAccess {
    Q_OBJECT
public:
    // settingsFile is shown on the setup page as where the settings live.
    AlpacaService(ClientGateway &gateway, Profile &profile, QString settingsFile, QObject *parent = nullptr);
    ~AlpacaService() override;

    // Listens as the settings say and writes the address bound to the log.
    // False when the HTTP port cannot be bound (the reason is logged); a
    // discovery port that cannot be bound only costs discovery.
    bool start(const AlpacaSettings &settings);
    // Why the last start failed, naming the address and port.
    QString errorString() const { return m_error; }

    // The limits connections are held to from the next start on.
    void setConnectionLimits(const ConnectionLimits &limits);

    // What the setup page shows of the night and of the operator's messages,
    // kept by the driver and read on the interface's thread (none: nothing
    // kept).  Set before the start.
    void setPageSources(const NightHistory *history, const MessageLog *messages)
    {
        m_history = history;
        m_messages = messages;
    }

    quint16 port() const { return m_port; }
    quint16 discoveryPort() const { return m_discoveryPort; }
    int openConnections() const;
    QString uniqueId() const { return m_uniqueId; }

private:
    StateSnapshot state() override;
    void log(traffic::Notes notes) override;
    void call(const Member &member, quint32 client, const Arguments &args,
              std::function<void(const CallOutcome &)> done) override;
    void setup(const SetupCall &call, std::function<void(const SetupAnswer &)> done) override;
    const NightHistory *history() override { return m_history; }
    const MessageLog *operatorMessages() override { return m_messages; }

    ClientGateway &m_gateway;
    Profile &m_profile;
    QString m_settingsFile;
    QString m_uniqueId;
    QString m_error;
    ConnectionLimits m_limits;
    quint16 m_port = 0;
    quint16 m_discoveryPort = 0;
    // Used on the driver's thread only, inside the gateway's operations.
    PageSetup m_pageSetup;
    const NightHistory *m_history = nullptr;
    const MessageLog *m_messages = nullptr;
    std::unique_ptr<ServerThread> m_thread;
    AlpacaEndpoint *m_endpoint = nullptr;
};

} // namespace kelto::alpaca
