// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/SetupMembers.h"
#include "platform/SerialDeviceList.h"

#include <QJsonObject>

namespace kelto {
class Focuser;
class Profile;
} // namespace kelto

namespace kelto::alpaca {

// The setup page's side of the setup, made on the driver's thread inside a
// gateway operation of the page's client: the setup as the page shows it,
// and a setup sent from it taken all or nothing.  Every member is checked
// first by the dialog's own rules, and only when all pass (and nothing else
// holds the setup: the dialog, a move, a connect) is anything stored; then
// the setup ends as the hand box's does.
class PageSetup {
public:
    explicit PageSetup(Profile &profile, SerialDeviceList devices = SerialDeviceList());

    // A save that comes while the driver works on the device (inside a
    // tick's pauses, say) waits for that to end, as the hand box's Setup
    // does; one that something refuses is answered at once.
    bool mustWait(const SetupCall &call, const Focuser &focuser) const;
    SetupAnswer answer(const SetupCall &call, Focuser &focuser);

private:
    // The setup as it stands: its members, whether the peer may change it,
    // what would refuse a save now, the traces.  Device paths only for a
    // peer that may change the setup.
    QJsonObject view(const Focuser &focuser, bool mayChange);
    SetupAnswer save(const SetupRequest &request, bool local, Focuser &focuser);

    Profile &m_profile;
    SerialDeviceList m_devices;
};

} // namespace kelto::alpaca
