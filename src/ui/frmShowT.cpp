#include "ui/frmShowT.h"

#include "ui/Twips.h"

#include "core/DriverState.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QPalette>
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


QCheckBox *categoryBox(QWidget *parent, const char *name, const QString &caption, bool ticked, int x, int y)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(ticked);
    box->setGeometry(x, y, 110, 22);
    return box;
}

} // namespace

frmShowT::frmShowT(DriverState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("frmShowT"));
    // A tool window stays out of the task bar.
    setWindowFlag(Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("ASCOM API Traffic"));

    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    chkMove = categoryBox(this, "chkMove", QStringLiteral("Move / Halt"), true, 8, 4);
    chkMoving = categoryBox(this, "chkMoving", QStringLiteral("IsMoving"), false, 124, 4);
    chkTemp = categoryBox(this, "chkTemp", QStringLiteral("Temp Related"), false, 8, 28);
    chkOther = categoryBox(this, "chkOther", QStringLiteral("Other Calls"), false, 124, 28);

    cmdDisable = new QPushButton(QStringLiteral("Disable"), this);
    cmdDisable->setObjectName(QStringLiteral("cmdDisable"));
    cmdDisable->setGeometry(252, 3, 96, 24);
    cmdClear = new QPushButton(QStringLiteral("Clear"), this);
    cmdClear->setObjectName(QStringLiteral("cmdClear"));
    cmdClear->setGeometry(252, 28, 96, 24);

    txtTraffic = new QPlainTextEdit(this);
    txtTraffic->setObjectName(QStringLiteral("txtTraffic"));
    txtTraffic->setReadOnly(true);
    txtTraffic->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtTraffic->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(9.75);
    txtTraffic->setFont(font);
    QPalette logPal = txtTraffic->palette();
    logPal.setColor(QPalette::Base, QColor(64, 64, 64));
    logPal.setColor(QPalette::Text, Qt::white);
    txtTraffic->setPalette(logPal);
    txtTraffic->setGeometry(4, twips(840), twips(WindowWidthTwips) - 8, twips(5805 - 840));

    // The boxes are the log's switches.
    for (auto [box, on] : {std::pair{chkMove, &Switches::move}, std::pair{chkMoving, &Switches::moving},
                           std::pair{chkTemp, &Switches::temp}, std::pair{chkOther, &Switches::other}}) {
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
    txtTraffic->resize(txtTraffic->width(), height() - twips(m_iTextOffset));
}

QString frmShowT::logText() const { return m_log; }

void frmShowT::append(const QString &piece)
{
    m_log += piece;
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
    m_bLineEnded = true;
    m_log.clear();
    txtTraffic->clear();
}

int frmShowT::minimumHeightPx() const { return twips(m_iTextOffset + MinLogHeightTwips); }

void frmShowT::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (width() != twips(WindowWidthTwips)) {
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
    if (m_state.g_oTrafficWindow == this)
        m_state.g_oTrafficWindow = nullptr;
}

} // namespace kelto
