// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

namespace kelto {

struct DriverState;
class Focuser;

// The setup a client changes through its own driver object, from a panel
// of its own (the INDI Control Panel), under the setup dialog's rules:
// nothing while the dialog is up (the operator's OK would write over it),
// nothing while the focuser moves, the link's settings only while the port
// is closed.  Refusals throw DriverError, as the driver object's do; each
// call is written to the traffic log.
class FocuserSetup {
public:
    explicit FocuserSetup(Focuser &focuser);

    // The driver's position and the device's counter (":CP") set to
    // `position` without moving: an absolute focuser only, within 0 and the
    // maximum position.
    void syncPosition(qint32 position);
    // The motor driven the other way round, by its phase order.
    void reverseMotion(bool reversed);
    // The maximum position, by the dialog's rule.
    void setMaxStep(qint32 maxStep);
    // The device file behind the COM number in use, while the port is
    // closed; an empty path gives the number its default device again.
    void setPortPath(const QString &path);
    // The stored settings read again, while the port is closed.
    void loadSettings();
    // Every setting is written as it changes: this only tells whether all
    // of them have reached the settings file.
    void confirmSaved();
    // The trace of the device traffic in the log, on or off.
    void traceDeviceTraffic(bool on);

private:
    void refuseWhileSetupOrMoving(const QString &what);
    void refuseWhilePortOpen(const QString &what);

    Focuser &m_focuser;
    DriverState &m_s;
};

} // namespace kelto
