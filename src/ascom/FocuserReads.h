// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/StateSnapshot.h"
#include "core/TrafficLog.h"

#include <QString>

#include <cstdint>

namespace kelto {

// The driver object's members that answer from the driver's state alone,
// without a device exchange, reckoned from a snapshot of that state.  The
// driver object answers them so on the driver's thread; the network
// threads answer them so from the state board while the driver's thread
// waits on the device.  Refusals are thrown as DriverError, as the driver
// object throws them; the lines for the traffic log are kept in notes(),
// to be written on the driver's thread, only for the categories the
// snapshot says the log shows.
class FocuserReads {
public:
    // `clientConnected`: the calling client's own connected flag, valid for
    // this snapshot's link.
    FocuserReads(const StateSnapshot &state, bool clientConnected);

    bool Absolute();
    bool IsMoving();
    bool Link();
    bool Connected();
    std::int32_t MaxIncrement();
    std::int32_t Position();
    double StepSize();
    bool TempComp();
    bool TempCompAvailable();
    double Temperature();

    // The driver object's constants.
    static QString Name();
    static QString Description();
    static QString DriverInfo();
    static QString DriverVersion();
    static QString InterfaceVersion();

    const traffic::Notes &notes() const { return m_notes; }

private:
    void checkConnected() const;
    void note(traffic::Note::Kind kind, traffic::Category category, const QString &text);

    StateSnapshot m_state;
    bool m_clientConnected;
    traffic::Notes m_notes;
};

} // namespace kelto
