// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WrappingCheckBox.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace kelto {

// Paints the check box in two passes, the style's indicator first and then the caption with word
// wrap, and accepts clicks over its whole rectangle.
void WrappingCheckBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    // Without a caption the style draws the indicator alone; otherwise the text would appear
    // twice.
    option.text.clear();
    painter.drawControl(QStyle::CE_CheckBox, option);
    option.text = caption;
    const QRect textRect = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    style()->drawItemText(&painter, textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, option.palette,
                          isEnabled(), caption, QPalette::WindowText);
}

bool WrappingCheckBox::hitButton(const QPoint &pos) const { return rect().contains(pos); }

} // namespace kelto
