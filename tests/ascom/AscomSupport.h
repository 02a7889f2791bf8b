// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small helpers the driver-object tests share on top of DriverFixture.

#include "core/DriverState.h"
#include "core/TrafficLog.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmShowT.h"

#include <QByteArrayList>
#include <QCheckBox>
#include <QList>
#include <QPushButton>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace kelto::test {

// Ticks exactly the named category boxes of the open traffic window and
// empties its log.
inline void logOnly(DriverState &s, std::initializer_list<traffic::Category> ticked)
{
    frmShowT &w = *trafficWindowOf(s);
    const QList<std::pair<QCheckBox *, traffic::Category>> boxes{{w.chkMove, traffic::Category::Move},
                                                                 {w.chkMoving, traffic::Category::Moving},
                                                                 {w.chkTemp, traffic::Category::Temp},
                                                                 {w.chkOther, traffic::Category::Other}};
    for (const auto &[box, category] : boxes)
        box->setChecked(std::find(ticked.begin(), ticked.end(), category) != ticked.end());
    w.cmdClear->click();
}

inline void clearLog(DriverState &s) { trafficWindowOf(s)->cmdClear->click(); }

// The device's own compensation switched to Automatic, as the operator
// does it on the panel: the Off box ends unticked.
inline void deviceCompensates(frmHandBoxT &hb)
{
    hb.CompAuto->setEnabled(true);
    hb.CompAuto->setChecked(true);
}

// Move commands (":F11020#") as signed step counts in the device's sense,
// direction digit "1" outward.
inline QList<int> signedMoves(const QByteArrayList &commands)
{
    QList<int> moves;
    for (const QByteArray &c : commands) {
        const int count = c.mid(4, c.size() - 5).toInt();
        moves << (c.at(2) == '1' ? count : -count);
    }
    return moves;
}

} // namespace kelto::test
