// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TrafficLog.h"

#include "core/DriverState.h"

namespace kelto {

bool TrafficLog::logs(traffic::Category c) const
{
    switch (c) {
    case traffic::Category::Move:
        return switches.move;
    case traffic::Category::Moving:
        return switches.moving;
    case traffic::Category::Temp:
        return switches.temp;
    case traffic::Category::Other:
        return switches.other;
    case traffic::Category::Always:
        return true;
    }
    return false;
}

namespace traffic {

bool enabled(const DriverState &s, Category c) { return s.g_oTrafficWindow && s.g_oTrafficWindow->logs(c); }

void start(DriverState &s, Category c, const QString &text)
{
    if (enabled(s, c))
        s.g_oTrafficWindow->TrafficStart(text);
}

void addChar(DriverState &s, Category c, const QString &text)
{
    if (enabled(s, c))
        s.g_oTrafficWindow->TrafficChar(text);
}

void end(DriverState &s, Category c, const QString &text)
{
    if (enabled(s, c))
        s.g_oTrafficWindow->TrafficEnd(text);
}

void line(DriverState &s, Category c, const QString &text)
{
    if (enabled(s, c))
        s.g_oTrafficWindow->TrafficLine(text);
}

void write(DriverState &s, const Notes &notes)
{
    for (const Note &n : notes) {
        switch (n.kind) {
        case Note::Kind::Start:
            start(s, n.category, n.text);
            break;
        case Note::Kind::AddChar:
            addChar(s, n.category, n.text);
            break;
        case Note::Kind::End:
            end(s, n.category, n.text);
            break;
        case Note::Kind::Line:
            line(s, n.category, n.text);
            break;
        }
    }
}

} // namespace traffic
} // namespace kelto
