// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Messages.h"

#include <functional>

namespace kelto {

// Stands in front of the driver's message service so that the INDI clients
// read what the operator is told (a device that stopped answering, a port
// that would not open) as INDI devices report it: in a message.  The
// operator still gets every message, and everything else of the service
// (the owner of the boxes during a setup) is the service's as before.
class MessageRelay : public Messages {
public:
    explicit MessageRelay(Messages &service) : m_service(service) {}

    // Where the texts go besides the operator's boxes; none at first.
    void relayTo(std::function<void(const QString &)> clients) { m_clients = std::move(clients); }

    void show(const QString &text, const QString &title, Icon icon) override;
    void setOwner(QWidget *window) override { m_service.setOwner(window); }

private:
    Messages &m_service;
    std::function<void(const QString &)> m_clients;
};

} // namespace kelto
