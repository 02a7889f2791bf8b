#pragma once

#include <QRect>

namespace kelto {

// The windows were designed in twips; 15 of them make a pixel at 96 dpi.
constexpr int TwipsPerPixel = 15;

constexpr int twips(int t) { return (t + (t >= 0 ? TwipsPerPixel / 2 : -TwipsPerPixel / 2)) / TwipsPerPixel; }

inline QRect twipRect(int x, int y, int w, int h) { return {twips(x), twips(y), twips(w), twips(h)}; }

} // namespace kelto
