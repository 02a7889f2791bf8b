// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>

class QWidget;

namespace kelto {

// The compensation panel marks unsaved edits yellow and turns them white
// again once the values match the device: field backgrounds and the text
// of the mode boxes.  One place sets and reads those colours.
void setFieldBackground(QWidget *field, const QColor &colour);
QColor fieldBackground(const QWidget *field);
void setTextColour(QWidget *widget, const QColor &colour);
QColor textColour(const QWidget *widget);

inline const QColor ChangedColour = QColor(Qt::yellow);

} // namespace kelto
