// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TrafficTable.h"

#include "ui/frmShowT.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>

namespace kelto {

using namespace controls;

// Describes the API traffic window as data: a window record, and rows that tie the members of
// frmShowT to their kind, place, caption and starting state.
const Window TrafficWindow{"frmShowT", QStringLiteral("ASCOM API Traffic"), 0, QColor()};

std::vector<Control> trafficControls(frmShowT &w)
{
    std::vector<Control> t;
    // The boxes form two columns, the buttons a third ending at 252 + 96 = 348. The log starts at
    // 56, which is 840 / 15, below the second button's end at 28 + 24 = 52.
    add(t, {
               {w.chkMove, "chkMove", Kind::CheckBox, {8, 4, 110, 22}, "Move / Halt", "", Ticked},
               {w.chkMoving, "chkMoving", Kind::CheckBox, {124, 4, 110, 22}, "IsMoving", ""},
               {w.chkTemp, "chkTemp", Kind::CheckBox, {8, 28, 110, 22}, "Temp Related", ""},
               {w.chkOther, "chkOther", Kind::CheckBox, {124, 28, 110, 22}, "Other Calls", ""},
               {w.cmdDisable, "cmdDisable", Kind::Button, {252, 3, 96, 24}, "Disable", ""},
               {w.cmdClear, "cmdClear", Kind::Button, {252, 28, 96, 24}, "Clear", ""},
               // 840 twips from the top, across the window; the window keeps its
               // height in step with the window's.
               {w.txtTraffic, "txtTraffic", Kind::Log, {4, 56, 353, 331}, "", "", 0, QColor(64, 64, 64)},
           });
    return t;
}

} // namespace kelto
