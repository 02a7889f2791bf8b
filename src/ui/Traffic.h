#pragma once

#include <QString>

namespace kelto {

struct DriverState;

// Logging to the API traffic window.  Callers name the category box their
// text belongs to; a text is written only while the traffic window is open
// and that box is ticked (Always: whatever the boxes say).
namespace traffic {

enum class Category { Move, Moving, Temp, Other, Always };

bool enabled(const DriverState &s, Category c);
void start(DriverState &s, Category c, const QString &text);
void addChar(DriverState &s, Category c, const QString &text);
void end(DriverState &s, Category c, const QString &text);
void line(DriverState &s, Category c, const QString &text);

} // namespace traffic
} // namespace kelto
