// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frmShowT.h"

#include "core/DriverState.h"
#include "ui/ControlTable.h"
#include "ui/TrafficTable.h"
#include "ui/Twips.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>

#include <utility>

namespace kelto {

namespace {

constexpr int MaxLogLength = 2000;
constexpr int WindowWidthTwips = 5415;
constexpr int MinLogHeightTwips = 400;
const QString CrLf = QStringLiteral("\r\n");

} // namespace

frmShowT::frmShowT(DriverState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    controls::styleWindow(this, TrafficWindow);
    // A tool window stays out of the task bar.
    setWindowFlag(Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    // The control pointers start out null, so this must come before the loop and connections
    // below, which use them.
    controls::build(this, trafficControls(*this));

    // The boxes are the log's switches.
    for (const auto &boxAndSwitch : {std::pair{chkMove, &Switches::move}, std::pair{chkMoving, &Switches::moving},
                                     std::pair{chkTemp, &Switches::temp}, std::pair{chkOther, &Switches::other}}) {
        QCheckBox *box = boxAndSwitch.first;
        bool Switches::*on = boxAndSwitch.second;
        // toggled fires only on a change, so the initial tick has to be copied by hand.
        switches.*on = box->isChecked();
        connect(box, &QCheckBox::toggled, this, [this, on](bool ticked) { switches.*on = ticked; });
    }

    connect(cmdDisable, &QPushButton::clicked, this, &frmShowT::toggleDisabled);
    connect(cmdClear, &QPushButton::clicked, this, &frmShowT::clearLog);

    // The window cannot be made wider or narrower, nor lower than the log
    // box needs; the constraints let the window manager enforce that too.
    setFixedWidth(twips(WindowWidthTwips));
    setMinimumHeight(minimumHeightPx());
    resize(twips(WindowWidthTwips), twips(5805));

    // A fresh window: empty log, logging on, only Move / Halt ticked.
    clearLog();
    m_bDisabled = false;
    cmdDisable->setText(QStringLiteral("Disable"));
}

frmShowT::~frmShowT() { forget(); }

frmShowT *trafficWindowOf(const DriverState &s) { return dynamic_cast<frmShowT *>(s.g_oTrafficWindow); }

void frmShowT::TrafficStart(const QString &text)
{
    if (m_bDisabled)
        return;
    // An entry left open is broken off first. From an empty log, TrafficStart("A"),
    // TrafficChar("B"), TrafficEnd("C") gives "A BC\r\n".
    append(m_bLineEnded ? text : CrLf + text);
    m_bLineEnded = false;
}

void frmShowT::TrafficChar(const QString &text)
{
    if (m_bDisabled)
        return;
    append(m_bLineEnded ? text : QLatin1Char(' ') + text);
    m_bLineEnded = false;
}

void frmShowT::TrafficEnd(const QString &text)
{
    if (m_bDisabled)
        return;
    append(text + CrLf);
    m_bLineEnded = true;
}

void frmShowT::TrafficLine(const QString &text)
{
    if (m_bDisabled)
        return;
    append(m_bLineEnded ? text + CrLf : CrLf + text + CrLf);
    m_bLineEnded = true;
}

void frmShowT::TextOffset(qint16 offset)
{
    m_iTextOffset = offset;
    setMinimumHeight(minimumHeightPx());
    // A new offset need not change the window's height, so no resize event can be relied on to
    // refit the box.
    txtTraffic->resize(txtTraffic->width(), height() - twips(m_iTextOffset));
}

QString frmShowT::logText() const { return m_log; }

void frmShowT::append(const QString &piece)
{
    m_log += piece;
    // The cut goes by characters, not lines: 1990 held plus 30 new drops the oldest 20, so the log
    // may begin mid-line.
    if (m_log.size() > MaxLogLength)
        m_log = m_log.right(MaxLogLength);
    txtTraffic->setPlainText(m_log);
    txtTraffic->moveCursor(QTextCursor::End);
    txtTraffic->ensureCursorVisible();
}

void frmShowT::toggleDisabled()
{
    m_bDisabled = !m_bDisabled;
    cmdDisable->setText(m_bDisabled ? QStringLiteral("Enable") : QStringLiteral("Disable"));
}

void frmShowT::clearLog()
{
    // Clearing may interrupt an open line; without this the next entry would begin with a stray
    // line break or space.
    m_bLineEnded = true;
    m_log.clear();
    txtTraffic->clear();
}

int frmShowT::minimumHeightPx() const { return twips(m_iTextOffset + MinLogHeightTwips); }

void frmShowT::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (width() != twips(WindowWidthTwips)) {
        // The corrected size brings another resize event, and that pass fits the log box.
        resize(twips(WindowWidthTwips), height());
        return;
    }
    if (height() >= minimumHeightPx())
        txtTraffic->resize(txtTraffic->width(), height() - twips(m_iTextOffset));
    else
        resize(width(), minimumHeightPx());
}

void frmShowT::closeEvent(QCloseEvent *event)
{
    // Callers test the reference before every log call; clearing it now
    // rather than when the deferred delete runs stops them at once.
    forget();
    QWidget::closeEvent(event);
}

void frmShowT::forget()
{
    // The deferred delete may run after another window has taken the reference; the comparison
    // leaves that one in place.
    if (m_state.g_oTrafficWindow == this)
        m_state.g_oTrafficWindow = nullptr;
}

} // namespace kelto
