// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QCheckBox;

namespace kelto {

struct DriverState;
class frmHandBoxT;

// The behaviour of the hand box's internal-compensation panel: the
// Off / Manual / Automatic selector (exactly one box checked after every
// completed click), Prime and SaveT, and the interlock with client-side
// compensation through "Allow Auto Temperature compensation".  The boxes'
// behaviour runs whenever their value changes, by a click or by code.
class InternalCompPanel : public QObject {
    Q_OBJECT
public:
    InternalCompPanel(DriverState &s, frmHandBoxT &handBox, QObject *parent = nullptr);

private:
    void onCompOff();
    void onDeviceMode(QCheckBox *box, const char *stateText);
    void onAllowTempComp();
    void onPrime();
    void setAllowBoxesEnabled(bool enabled);
    void refuseAllowBox(const QString &message);

    DriverState &m_s;
    frmHandBoxT &m_hb;
    // Set while one mode box unchecks the others, whose behaviour then does
    // nothing.
    bool m_bCompBusy = false;
};

} // namespace kelto
