// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PanelColours.h"

#include <QPalette>
#include <QWidget>

namespace kelto {

void setFieldBackground(QWidget *field, const QColor &colour)
{
    // Changing a copy of the widget's own palette keeps its other colours.
    QPalette p = field->palette();
    p.setColor(QPalette::Base, colour);
    field->setPalette(p);
}

QColor fieldBackground(const QWidget *field) { return field->palette().color(QPalette::Base); }

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette p = widget->palette();
    // Qt draws check box text and button text from different roles, so both are set; textColour()
    // can then read WindowText alone.
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::ButtonText, colour);
    widget->setPalette(p);
}

QColor textColour(const QWidget *widget) { return widget->palette().color(QPalette::WindowText); }

} // namespace kelto
