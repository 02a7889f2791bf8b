// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ControlTable.h"

#include "ui/ClickablePicture.h"
#include "ui/Twips.h"
#include "ui/WrappingCheckBox.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

namespace kelto::controls {

// Turns a table of rows into the child widgets of a window. add() collects the rows, styleWindow()
// sets the window's font and colours, and build() walks the table once: make() creates the widget
// for a row's kind, applyTraits() sets its look and first state, and assign() stores the pointer
// in the window's member. A row that names no member counts as assigned; a widget of the wrong
// type leaves the member null and gives false.
bool Member::assign(QWidget *control) const { return !m_assign || m_assign(m_member, control); }

namespace {

QWidget *make(const Control &row, QWidget *parent)
{
    // There is no default case, so a compiler can warn when a new Kind is not handled here. Text
    // boxes, sliders, lists and logs do not use the row's caption.
    switch (row.kind) {
    case Kind::Label: return new QLabel(row.caption, parent);
    case Kind::Button: return new QPushButton(row.caption, parent);
    case Kind::CheckBox: return new QCheckBox(row.caption, parent);
    case Kind::WrappingCheckBox: return new WrappingCheckBox(row.caption, parent);
    case Kind::TextBox: return new QLineEdit(parent);
    case Kind::Slider: return new QSlider(Qt::Horizontal, parent);
    case Kind::Picture: {
        auto *picture = new ClickablePicture(parent);
        // The caption shows when the logo has no lines; otherwise the badge is painted in its
        // place.
        picture->setText(row.caption);
        picture->setLogo(row.logo);
        return picture;
    }
    case Kind::Frame: return new QGroupBox(row.caption, parent);
    case Kind::Option: return new QRadioButton(row.caption, parent);
    case Kind::List: return new QComboBox(parent);
    case Kind::Log: {
        auto *log = new QPlainTextEdit(parent);
        log->setReadOnly(true);
        log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        QFont font(QStringLiteral("Courier"));
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
        // The log sets its own size, so the layout scale is applied here rather than inherited
        // from the window's font.
        font.setPointSizeF(9.75 * layoutScale());
        log->setFont(font);
        QPalette p = log->palette();
        p.setColor(QPalette::Text, Qt::white);
        log->setPalette(p);
        return log;
    }
    }
    Q_UNREACHABLE();
}

// Fields and buttons take the colour as their face; the log's scroll bar
// keeps the style's.
void setBackground(QWidget *w, Kind kind, const QColor &colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, colour);
    if (kind != Kind::Log)
        p.setColor(QPalette::Button, colour);
    w->setPalette(p);
}

void setAlignment(QWidget *w, Qt::Alignment alignment)
{
    // A label given a horizontal flag alone would lose its vertical centring, so AlignRight
    // becomes AlignRight with AlignVCenter. Widgets other than labels and line edits are left as
    // they are.
    if (auto *label = qobject_cast<QLabel *>(w))
        label->setAlignment(alignment | (alignment & Qt::AlignVertical_Mask ? Qt::Alignment() : Qt::AlignVCenter));
    else if (auto *edit = qobject_cast<QLineEdit *>(w))
        edit->setAlignment(alignment);
}

// The position and temperature readouts: bold fixed pitch, a point larger
// than the captions around them.
QFont readoutFont(const QFont &base)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The base font must be sized in points, as pointSizeF() is -1 for one sized in pixels. A 10
    // point base gives 11.
    f.setPointSizeF(base.pointSizeF() + 1);
    f.setBold(true);
    return f;
}

void applyTraits(QWidget *w, const Control &row)
{
    const unsigned t = row.traits;
    if (t & Bold) {
        QFont f = w->font();
        f.setBold(true);
        w->setFont(f);
    }
    // Replaces the whole font, so Bold adds nothing to a row that is also a Readout.
    if (t & Readout)
        w->setFont(readoutFont(w->font()));
    if (t & AlignRight)
        setAlignment(w, Qt::AlignRight);
    if (t & AlignCenter)
        setAlignment(w, Qt::AlignCenter);
    if (auto *label = qobject_cast<QLabel *>(w)) {
        if (t & Boxed)
            label->setFrameStyle(QFrame::Box | QFrame::Plain);
        if (t & WordWrap)
            label->setWordWrap(true);
    }
    if (auto *box = qobject_cast<QCheckBox *>(w)) {
        if (t & Tristate)
            box->setTristate(true);
        if (t & Ticked)
            box->setCheckState(Qt::Checked);
    } else if (auto *option = qobject_cast<QRadioButton *>(w); option && (t & Ticked)) {
        option->setChecked(true);
    }
    if (auto *button = qobject_cast<QPushButton *>(w)) {
        // In a dialog, push buttons are auto-default, and Enter could press whichever has the
        // focus. With that off, the row marked DefaultButton is the one that answers Enter.
        button->setAutoDefault(false);
        if (t & DefaultButton)
            button->setDefault(true);
    }
    if (auto *edit = qobject_cast<QLineEdit *>(w); edit && (t & Display))
        edit->setReadOnly(true);
    if (auto *slider = qobject_cast<QSlider *>(w)) {
        // A row that leaves maximum at 0 gets a slider fixed at 1, since Qt takes the minimum as
        // the only value when the maximum is below it.
        slider->setRange(1, row.maximum);
        // The groove is drawn from the window colour; on black it would vanish.
        QPalette p = slider->palette();
        p.setColor(QPalette::Window, Qt::gray);
        slider->setPalette(p);
    }
    if (row.background.isValid())
        setBackground(w, row.kind, row.background);
    if (t & Display) {
        // Copies the live text and field colours into the disabled group, so switching the row off
        // does not grey the value.
        QPalette p = w->palette();
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::Base})
            p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
        w->setPalette(p);
    }
    if (t & (NoFocus | Display))
        w->setFocusPolicy(Qt::NoFocus);
    if (t & Disabled)
        w->setEnabled(false);
    // An explicit hide outlasts the showing of the window: the control stays hidden until code
    // shows it.
    if (t & Hidden)
        w->hide();
}

} // namespace

void add(std::vector<Control> &table, std::initializer_list<Control> rows) { table.insert(table.end(), rows); }

void add(std::vector<Control> &table, const QString &frame, std::initializer_list<Control> rows)
{
    // Taken by value because the elements of an initializer list are const. The frame's name
    // replaces any parent the row gave.
    for (Control row : rows) {
        row.parent = frame;
        table.push_back(std::move(row));
    }
}

// Call this before build(): a Readout row works out its point size from the font it inherits at
// that moment, and does not follow a later change of the window's size.
void styleWindow(QWidget *window, const Window &look)
{
    window->setObjectName(QString::fromLatin1(look.name));
    window->setWindowTitle(look.title);
    if (look.fontPointSize > 0) {
        QFont f = window->font();
        f.setPointSizeF(look.fontPointSize * layoutScale());
        window->setFont(f);
    }
    QPalette p = window->palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, Qt::white);
    // The white set above covers the disabled state too, so this override has to come after it.
    if (look.disabledText.isValid())
        p.setColor(QPalette::Disabled, QPalette::WindowText, look.disabledText);
    window->setPalette(p);
    window->setAutoFillBackground(true);
}

void build(QWidget *window, std::span<const Control> table)
{
    // Holds the frames made so far by name, so a frame can itself sit inside an earlier one.
    QHash<QString, QWidget *> frames;
    for (const Control &row : table) {
        QWidget *parent = row.parent.isEmpty() ? window : frames.value(row.parent);
        Q_ASSERT_X(parent, qPrintable(row.name), "a frame comes before the rows it holds");
        QWidget *w = make(row, parent);
        w->setObjectName(row.name);
        // The position counts from the parent's corner, which for a row in a frame is the frame's
        // and not the window's.
        w->setGeometry(scaled(row.rect));
        w->setToolTip(row.tip);
        applyTraits(w, row);
        if (row.kind == Kind::Frame)
            frames.insert(row.name, w);
        // Called outside the assertion, whose condition is not evaluated in builds without
        // assertions; inside it, the members would stay unset there.
        const bool assigned = row.member.assign(w);
        Q_ASSERT_X(assigned, qPrintable(row.name), "the member's type matches the row's kind");
        Q_UNUSED(assigned);
    }
}

} // namespace kelto::controls
