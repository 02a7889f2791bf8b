// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/ClickablePicture.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include <initializer_list>
#include <span>
#include <vector>

namespace kelto::controls {

// Where a made control goes: the window's public member of the control's
// type, or nowhere for a caption no code refers to.
class Member {
public:
    Member() = default;
    template <class W>
    Member(W *&member) // NOLINT(google-explicit-constructor): a row names the member itself
        : m_member(&member), m_assign([](void *m, QWidget *w) {
              W *&target = *static_cast<W **>(m);
              target = qobject_cast<W *>(w);
              return target != nullptr;
          })
    {
    }

    // Returns false when the control is not of the member's type.
    bool assign(QWidget *control) const;

private:
    void *m_member = nullptr;
    bool (*m_assign)(void *, QWidget *) = nullptr;
};

enum class Kind {
    Label,
    Button,
    CheckBox,
    WrappingCheckBox, // a check box whose caption wraps; a click anywhere on it toggles it
    TextBox,
    Slider,  // horizontal, from 1 to the row's maximum
    Picture, // clickable, with a hand pointer; draws the row's logo
    Frame,   // a titled group that holds the rows naming it as their parent
    Option,
    List,
    Log, // read-only running text, fixed pitch, white, always scrollable
};

// Looks and initial states, combined per row.
enum Trait : unsigned {
    Bold = 1u << 0,
    Readout = 1u << 1, // bold fixed-pitch font a point larger than the window's
    AlignRight = 1u << 2,
    AlignCenter = 1u << 3,
    Boxed = 1u << 4,
    WordWrap = 1u << 5,
    Hidden = 1u << 6,
    Disabled = 1u << 7,
    Ticked = 1u << 8,
    Tristate = 1u << 9,
    NoFocus = 1u << 10,
    DefaultButton = 1u << 11,
    // A field that only shows a value: read-only, out of the focus chain,
    // and as legible while its row is switched off as while it is live.
    Display = 1u << 12,
};

// One control of a window, as it starts.
struct Control {
    Member member;
    QString name; // object name
    Kind kind;
    QRect rect; // pixels of the design, in the parent; drawn at the layout scale
    QString caption = {};
    QString tip = {};
    unsigned traits = 0;
    QColor background = {}; // field or button colour; invalid: the style's
    int maximum = 0;        // sliders only
    QString parent = {};    // a Frame row of the same table; none: the window
    Logo logo = {};         // pictures only
};

// Appends rows to a table, those of the second form into a frame.
void add(std::vector<Control> &table, std::initializer_list<Control> rows);
void add(std::vector<Control> &table, const QString &frame, std::initializer_list<Control> rows);

// The window itself: black, with white captions.
struct Window {
    const char *name;
    QString title;
    int fontPointSize = 0; // of the design; 0: the application's font
    QColor disabledText;   // invalid: disabled captions stay white
};

void styleWindow(QWidget *window, const Window &look);

// Makes the table's controls in table order (which is also the keyboard
// focus order) and hands each to its member.
void build(QWidget *window, std::span<const Control> table);

} // namespace kelto::controls
