// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Messages.h"

#include <functional>

namespace kelto {
struct DriverState;
}

namespace kelto::indi {

// Stands in front of the driver's message service while the INDI interface
// runs, so that INDI clients read what the operator is told (a device that
// stopped answering, a port that would not open) as INDI devices report it:
// in a message.  The operator still gets every message as before.
class MessageRelay : public Messages {
public:
    MessageRelay(DriverState &s, std::function<void(const QString &)> toClients);
    // Puts the service it stood in front of back.
    ~MessageRelay() override;
    MessageRelay(const MessageRelay &) = delete;
    MessageRelay &operator=(const MessageRelay &) = delete;

    void show(const QString &text, const QString &title, Icon icon) override;

private:
    DriverState &m_s;
    Messages *m_inner;
    std::function<void(const QString &)> m_toClients;
};

} // namespace kelto::indi
