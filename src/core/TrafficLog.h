// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <mutex>
#include <vector>

namespace kelto {

struct DriverState;

namespace traffic {
// The log's categories, as the operator ticks them.  Always: whatever the
// boxes say.
enum class Category { Move, Moving, Temp, Other, Always };
} // namespace traffic

// The operator's log of client traffic, shown in the traffic window while
// it is open (the driver state holds it then, none otherwise).  Callers name
// the category their text belongs to; a text is written only for a ticked
// one.
class TrafficLog {
public:
    // Which categories the operator wants logged; the window keeps these as
    // its boxes show them.
    struct Switches {
        bool move = true;
        bool moving = false;
        bool temp = false;
        bool other = false;
    };
    Switches switches;

    bool logs(traffic::Category c) const;

    virtual ~TrafficLog() = default;
    // A new line with the text, left open.
    virtual void TrafficStart(const QString &text) = 0;
    // The text added to the line, after a blank unless the line is new.
    virtual void TrafficChar(const QString &text) = 0;
    // The text added, and the line ended.
    virtual void TrafficEnd(const QString &text) = 0;
    // The text as a line of its own.
    virtual void TrafficLine(const QString &text) = 0;
};

// Logging through the driver state's log: nothing while the window is
// closed or the category is not ticked.
namespace traffic {
bool enabled(const DriverState &s, Category c);
void start(DriverState &s, Category c, const QString &text);
void addChar(DriverState &s, Category c, const QString &text);
void end(DriverState &s, Category c, const QString &text);
void line(DriverState &s, Category c, const QString &text);

// What a call answered away from the driver's thread writes to the log,
// kept to be written there, in order, by write().
struct Note {
    enum class Kind { Start, AddChar, End, Line };
    Kind kind;
    Category category;
    QString text;
};
using Notes = std::vector<Note>;
void write(DriverState &s, const Notes &notes);

// Notes handed over by the threads that answer clients, kept in the order
// they came until the driver's thread writes them.  It writes them before
// any line of its own, so that a read answered while the driver's thread
// waits on the device (its notes handed over then) stands before what the
// driver writes once the wait is over.
class HandedOverNotes {
public:
    // Any thread.
    void add(Notes notes);
    // The driver's thread: everything handed over so far.
    Notes take();

private:
    std::mutex m_mutex;
    Notes m_notes;
};
// Any thread.
void handOver(DriverState &s, Notes notes);
// The driver's thread: the notes handed over so far, into the log.
void writeHandedOver(DriverState &s);
} // namespace traffic

} // namespace kelto
