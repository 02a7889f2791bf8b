// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "indi/IndiLimits.h"

#include <QObject>
#include <QString>

#include <memory>

namespace kelto {
class ClientGateway;
class ServerThread;
} // namespace kelto

namespace kelto::indi {

struct IndiSettings;
class IndiEndpoint;

// The INDI interface as a whole: one focuser device and its server on a
// thread of their own, kept up to date with what the driver does (moves by
// any client or the operator, the link, the temperature) through the
// gateway's snapshot; requests act through the gateway.  This object lives
// on the driver's thread.
class IndiService : public QObject {
    Q_OBJECT
public:
    explicit IndiService(ClientGateway &gateway, QObject *parent = nullptr);
    ~IndiService() override;

    // Listens as the settings say and writes the address bound to the log.
    // False when switched off in the settings, or when the port cannot be
    // bound (the reason is logged): the driver goes on without it.
    bool start(const IndiSettings &settings);

    // The limits clients are held to from the next start on.
    void setConnectionLimits(const IndiLimits &limits) { m_limits = limits; }

    quint16 port() const { return m_port; }
    int openConnections() const;

    // A message the driver showed the operator, for every client; nothing
    // while the interface does not run.
    void operatorMessage(const QString &text);

private:
    ClientGateway &m_gateway;
    IndiLimits m_limits;
    std::unique_ptr<ServerThread> m_thread;
    IndiEndpoint *m_endpoint = nullptr;
    quint16 m_port = 0;
};

} // namespace kelto::indi
