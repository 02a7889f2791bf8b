// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/SetupMembers.h"
#include "platform/SerialDeviceList.h"

#include <QJsonObject>

namespace kelto {
struct DriverState;
class Profile;
} // namespace kelto

namespace kelto::alpaca {

// The setup page's side of the setup, on the driver's thread: the setup as
// the page shows it, and a setup sent from it taken all or nothing.  Every
// member is checked first by the dialog's own rules, and only when all pass
// (and nothing else holds the setup: the dialog, a move, a connect) is
// anything stored; then the setup ends as the hand box's does.
class PageSetup {
public:
    PageSetup(DriverState &state, Profile &profile, SerialDeviceList devices = SerialDeviceList());

    // A save that comes while the driver works on the device (inside a
    // tick's pauses, say) waits for that to end, as the hand box's Setup
    // does; one that something refuses is answered at once.
    bool mustWait(const SetupCall &call) const;
    SetupAnswer answer(const SetupCall &call);

    // The setup as it stands: its members, whether the peer may change it,
    // what would refuse a save now, the traces.  Device paths only for a
    // peer that may change the setup.
    QJsonObject view(bool mayChange);

private:
    SetupAnswer save(const SetupRequest &request, bool local);

    DriverState &m_s;
    Profile &m_profile;
    SerialDeviceList m_devices;
};

} // namespace kelto::alpaca
