// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TrafficLog.h"

#include "core/DriverState.h"

#include <iterator>
#include <utility>

namespace kelto {

// Filters log text by category and passes it to the traffic window while one is open. The driver's
// own lines go through append(), which first writes the notes that other threads have handed over.
// Those notes wait in a locked list, and each is turned back into the matching window call by its
// kind.
bool TrafficLog::logs(traffic::Category c) const
{
    switch (c) {
    case traffic::Category::Move: return switches.move;
    case traffic::Category::Moving: return switches.moving;
    case traffic::Category::Temp: return switches.temp;
    case traffic::Category::Other: return switches.other;
    case traffic::Category::Always: return true;
    }
    return false;
}

namespace traffic {

bool enabled(const DriverState &s, Category c) { return s.g_oTrafficWindow && s.g_oTrafficWindow->logs(c); }

namespace {

using Append = void (TrafficLog::*)(const QString &);

// A line of the driver's own: what was handed over before it comes first.
void append(DriverState &s, Category c, Append member, const QString &text)
{
    // A line that is not logged leaves here before touching the handed-over notes, so they stay
    // queued for a later write.
    if (!enabled(s, c))
        return;
    writeHandedOver(s);
    (s.g_oTrafficWindow->*member)(text);
}

Append appendFor(Note::Kind kind)
{
    switch (kind) {
    case Note::Kind::Start: return &TrafficLog::TrafficStart;
    case Note::Kind::AddChar: return &TrafficLog::TrafficChar;
    case Note::Kind::End: return &TrafficLog::TrafficEnd;
    case Note::Kind::Line: break;
    }
    // Line ends up here, as would a value outside the enum.
    return &TrafficLog::TrafficLine;
}

} // namespace

void start(DriverState &s, Category c, const QString &text) { append(s, c, &TrafficLog::TrafficStart, text); }

void addChar(DriverState &s, Category c, const QString &text) { append(s, c, &TrafficLog::TrafficChar, text); }

void end(DriverState &s, Category c, const QString &text) { append(s, c, &TrafficLog::TrafficEnd, text); }

void line(DriverState &s, Category c, const QString &text) { append(s, c, &TrafficLog::TrafficLine, text); }

void write(DriverState &s, const Notes &notes)
{
    for (const Note &n : notes)
        append(s, n.category, appendFor(n.kind), n.text);
}

void HandedOverNotes::add(Notes notes)
{
    const std::lock_guard lock(m_mutex);
    m_notes.insert(m_notes.end(), std::make_move_iterator(notes.begin()), std::make_move_iterator(notes.end()));
}

Notes HandedOverNotes::take()
{
    const std::lock_guard lock(m_mutex);
    // Leaves an empty list behind under the same lock, so each note is taken once and one added
    // meanwhile waits for the next take.
    return std::exchange(m_notes, {});
}

void handOver(DriverState &s, Notes notes) { s.handedOverNotes.add(std::move(notes)); }

void writeHandedOver(DriverState &s)
{
    // Taken before they are written: a line they make hands nothing back.
    for (const Note &n : s.handedOverNotes.take()) {
        // The category is tested at writing time, not at hand-over. The notes have already left
        // the list, so one whose box is unticked by now is dropped, not kept for later.
        if (enabled(s, n.category))
            (s.g_oTrafficWindow->*appendFor(n.kind))(n.text);
    }
}

} // namespace traffic
} // namespace kelto
