// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

namespace kelto {

struct DriverState;
class Focuser;

// The setup a client changes through its own driver object, from a panel
// of its own (the INDI Control Panel), under the rules of the setup dialog
// and the setup page: nothing while another setup is being made, a connect
// runs or the focuser moves (core/SetupCheck.h), and the link's settings
// only while the port is closed.  Refusals throw DriverError, as the driver
// object's do; each call is written to the traffic log.
class FocuserSetup {
public:
    explicit FocuserSetup(Focuser &focuser);

    // The driver works on the device now: a change is made once that is
    // done, as a setup from the page is.
    bool mustWait() const;

    // The driver's position and the device's counter (":CP") set to
    // `position` without moving: an absolute focuser only, within 0 and the
    // maximum position.
    void syncPosition(qint32 position);
    // The motor driven the other way round, by its phase order; the poll
    // cycle sends the changed order.
    void reverseMotion(bool reversed);
    // The maximum position as typed, taken as a setup from the page with
    // this one member is: read by the dialog's rule, every setting stored,
    // the parameters pushed on the next tick.
    void setMaxStep(const QString &typed);
    // The device file behind the COM number in use, while the port is
    // closed; an empty path gives the number its default device again.
    void setPortPath(const QString &path);
    // The settings file read again, while the port is closed.
    void loadSettings();
    // Every setting is written as it changes: this only tells whether all
    // of them have reached the settings file.
    void confirmSaved();
    // The device trace in the log, on or off.
    void traceDeviceTraffic(bool on);

private:
    void refuseWhileSetUpElsewhere() const;
    void refuseWhilePortOpen(const QString &what) const;

    Focuser &m_focuser;
    DriverState &m_s;
};

} // namespace kelto
