// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

namespace kelto {

// The windows were designed in twips; 15 of them make a pixel of the design.
constexpr int TwipsPerPixel = 15;

// The design's pixels: its text is 8 pt on a desktop whose own font is 9 pt.
// Layout tables are written in these.
constexpr int designPixels(int t) { return (t + (t >= 0 ? TwipsPerPixel / 2 : -TwipsPerPixel / 2)) / TwipsPerPixel; }
constexpr QRect twipRect(int x, int y, int w, int h)
{
    return {designPixels(x), designPixels(y), designPixels(w), designPixels(h)};
}

// How much larger than the design the windows are drawn: a desktop font
// above 9 pt enlarges text and layout alike, so that no caption outgrows
// its place.  Read from the application's font as it is now.
double layoutScale();

// Window pixels: a rectangle of the design at the layout scale.
QRect scaled(const QRect &designRect);
int twips(int t);

} // namespace kelto
