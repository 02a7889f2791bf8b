// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QLabel>

#include <functional>

namespace kelto {

// A maker's logo: one or two lines of bold text on a rounded badge.
struct Logo {
    QColor fill;
    QColor ink;
    QString lines; // separated by '\n'; empty: no logo
};

// A picture the operator can click (the logos).  It looks clickable: a hand
// pointer, and a frame while the pointer is on it.  A logo is drawn at the
// screen's pixel density, so it stays sharp at any scale.
class ClickablePicture : public QLabel {
    Q_OBJECT
public:
    explicit ClickablePicture(QWidget *parent = nullptr);

    void setLogo(const Logo &logo);
    // The tooltip is asked for each time it is about to show, so it tells
    // what a click would do now.
    void setToolTipSource(std::function<QString()> source);

signals:
    void clicked();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Logo m_logo;
    std::function<QString()> m_toolTipSource;
    bool m_hovered = false;
};

} // namespace kelto
