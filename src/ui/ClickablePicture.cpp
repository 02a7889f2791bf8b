// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ClickablePicture.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace kelto {

// Draws either a text badge or what QLabel itself would show, and reports left clicks. The enter
// and leave handlers set a hover flag and ask for a repaint, and paintEvent() reads that flag and
// the logo, so a change to either needs update() to be seen.
ClickablePicture::ClickablePicture(QWidget *parent) : QLabel(parent) { setCursor(Qt::PointingHandCursor); }

void ClickablePicture::setLogo(const Logo &logo)
{
    m_logo = logo;
    update();
}

void ClickablePicture::setToolTipSource(std::function<QString()> source) { m_toolTipSource = std::move(source); }

bool ClickablePicture::event(QEvent *event)
{
    // The text is refreshed before QLabel handles the event, since that handling shows the
    // tooltip. Without a source, a tooltip set in the usual way stays.
    if (event->type() == QEvent::ToolTip && m_toolTipSource)
        setToolTip(m_toolTipSource());
    return QLabel::event(event);
}

void ClickablePicture::paintEvent(QPaintEvent *event)
{
    if (m_logo.lines.isEmpty()) {
        QLabel::paintEvent(event);
    } else {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A margin of the window's colour keeps the badge apart from the
        // frame that marks it under the pointer.
        const QRectF badge = QRectF(rect()).adjusted(3, 3, -3, -3);
        p.setPen(QPen(m_logo.ink, 2));
        p.setBrush(m_logo.fill);
        p.drawRoundedRect(badge, 6, 6);
        const QStringList lines = m_logo.lines.split(QLatin1Char('\n'));
        QFont f = font();
        f.setBold(true);
        // One line's worth of height is left over as spacing: a badge 54 pixels high with two
        // lines gets 54 / 3 = 18 pixel text in rows of 27. The minimum of 1 is there because a
        // pixel size must be above zero.
        f.setPixelSize(std::max(1, int(badge.height()) / (int(lines.size()) + 1)));
        p.setFont(f);
        p.setPen(m_logo.ink);
        const qreal lineHeight = badge.height() / lines.size();
        for (int i = 0; i < lines.size(); ++i)
            p.drawText(QRectF(badge.left(), badge.top() + i * lineHeight, badge.width(), lineHeight), Qt::AlignCenter,
                       lines[i]);
    }
    // Drawn last, over badge or label alike; the painter above has ended by now, as a widget takes
    // one at a time.
    if (m_hovered) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::WindowText), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

void ClickablePicture::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QLabel::enterEvent(event);
}

void ClickablePicture::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QLabel::leaveEvent(event);
}

void ClickablePicture::mouseReleaseEvent(QMouseEvent *event)
{
    // After a press here the release arrives even when the pointer has left, so dragging off the
    // picture cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

} // namespace kelto
