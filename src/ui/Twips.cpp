// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Twips.h"

#include <QApplication>
#include <QFont>

#include <algorithm>
#include <cmath>

namespace kelto {

namespace {

constexpr double DesignDesktopPointSize = 9.0;

} // namespace

double layoutScale()
{
    const double desktop = QApplication::font().pointSizeF();
    return desktop > 0 ? std::max(1.0, desktop / DesignDesktopPointSize) : 1.0;
}

QRect scaled(const QRect &r)
{
    // Edges, not sizes, are rounded, so that rows that meet in the design
    // still meet.
    const double k = layoutScale();
    const auto at = [k](int v) { return int(std::lround(v * k)); };
    return QRect(QPoint(at(r.left()), at(r.top())), QPoint(at(r.left() + r.width()) - 1, at(r.top() + r.height()) - 1));
}

int twips(int t) { return int(std::lround(t * layoutScale() / TwipsPerPixel)); }

} // namespace kelto
