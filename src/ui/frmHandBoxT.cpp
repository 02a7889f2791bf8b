#include "ui/frmHandBoxT.h"

#include "ui/Twips.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/WorkRequests.h"
#include "core/Messages.h"
#include "core/PollTimer.h"
#include "core/Profile.h"
#include "core/SettingValues.h"
#include "core/DesktopHelpers.h"
#include "core/Shutdown.h"
#include "core/TemperatureMarkers.h"
#include "core/TextFormat.h"
#include "motion/MotionSupport.h"
#include "ui/ClickablePicture.h"
#include "ui/Links.h"
#include "ui/PanelColours.h"
#include "core/TrafficLog.h"
#include "core/SetupForm.h"
#include "ui/WindowsDisplay.h"
#include "ui/frmSetup.h"
#include "ui/frmShowT.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QWindow>

#include <exception>

namespace kelto {

namespace {

constexpr int DesignWidth = 7530;
constexpr int DesignHeight = 6585;
constexpr int AdvancedWidth = 7710;
constexpr int ColumnWidth = 2430;
constexpr qint16 TrafficTextOffset = 1425;

const QString ManualStepTooSmall = QStringLiteral("Manual stepsize must be >0");
const QString ManualStepTooLarge = QStringLiteral("Manual stepsize must be < 1000");
const QString ManualStepNotNumeric = QStringLiteral("Manual stepsize must be numeric and 1000 > StepSize >0");

// A check box whose caption wraps onto further lines, as the narrow left
// column needs for its long captions; clicking anywhere on it toggles it.
class WrappingCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString caption = option.text;
        option.text.clear();
        painter.drawControl(QStyle::CE_CheckBox, option);
        option.text = caption;
        const QRect textRect = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
        style()->drawItemText(&painter, textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                              option.palette, isEnabled(), caption, QPalette::WindowText);
    }

    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

template <class W>
W *place(W *widget, const char *name, const QRect &r)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(r);
    return widget;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption, const QRect &r)
{
    return place(new QLabel(caption, parent), name, r);
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, const QString &tip,
                        const QRect &r)
{
    auto *b = place(new QPushButton(caption, parent), name, r);
    b->setToolTip(tip);
    b->setAutoDefault(false);
    return b;
}

QCheckBox *makeCheckBox(QWidget *parent, const char *name, const QString &caption, const QString &tip,
                        const QRect &r)
{
    auto *c = place(new WrappingCheckBox(caption, parent), name, r);
    c->setToolTip(tip);
    return c;
}

QLineEdit *makeTextBox(QWidget *parent, const char *name, const QString &tip, const QRect &r)
{
    auto *e = place(new QLineEdit(parent), name, r);
    e->setToolTip(tip);
    return e;
}

QSlider *makeSlider(QWidget *parent, const char *name, const QString &tip, int maximum, const QRect &r)
{
    auto *s = place(new QSlider(Qt::Horizontal, parent), name, r);
    s->setToolTip(tip);
    s->setRange(1, maximum);
    // The groove is drawn from the window colour; on black it would vanish.
    QPalette p = s->palette();
    p.setColor(QPalette::Window, Qt::gray);
    s->setPalette(p);
    return s;
}

QFont boldFont(QFont f)
{
    f.setBold(true);
    return f;
}

QFont boldFixedFont(const QFont &base)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(base.pointSizeF() + 1);
    f.setBold(true);
    return f;
}

void setBackground(QWidget *w, const QColor &colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, colour);
    p.setColor(QPalette::Button, colour);
    w->setPalette(p);
}

QPixmap drawLogo(const QSize &size, const QColor &fill, const QColor &ink, const QString &line1,
                 const QString &line2)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::black);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 2));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(pixmap.rect()).adjusted(1, 1, -1, -1), 6, 6);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(line2.isEmpty() ? size.height() / 2 : size.height() / 3);
    p.setFont(f);
    p.setPen(ink);
    if (line2.isEmpty()) {
        p.drawText(pixmap.rect(), Qt::AlignCenter, line1);
    } else {
        const QRect r = pixmap.rect();
        p.drawText(QRect(r.left(), r.top() + 2, r.width(), r.height() / 2), Qt::AlignCenter, line1);
        p.drawText(QRect(r.left(), r.center().y(), r.width(), r.height() / 2 - 2), Qt::AlignCenter, line2);
    }
    return pixmap;
}

// Windows virtual-key codes for the keys whose code is obvious; any other
// key is reported by its Qt key value.  Letters and digits already agree.
int windowsKeyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return: return 13;
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    default: break;
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return 112 + (qtKey - Qt::Key_F1);
    return qtKey;
}

int shiftState(Qt::KeyboardModifiers m)
{
    return (m.testFlag(Qt::ShiftModifier) ? 1 : 0) + (m.testFlag(Qt::ControlModifier) ? 2 : 0) +
           (m.testFlag(Qt::AltModifier) ? 4 : 0);
}

// One unload step: whatever it throws, the next step still runs.
template <class F>
void unloadStep(F &&step)
{
    try {
        step();
    } catch (const DriverError &) {
    } catch (const std::exception &) {
    }
}

} // namespace

frmHandBoxT::frmHandBoxT(DriverState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("frmHandBoxT"));
    setWindowTitle(QStringLiteral(" ZEPRA KELTO Focuser"));

    QFont base = font();
    base.setPointSize(8);
    setFont(base);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::Active, QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Inactive, QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, Qt::gray);
    setPalette(pal);
    setAutoFillBackground(true);

    buildLeftColumn();
    buildPositionsPanel();
    buildCompPanel();
    resize(twips(DesignWidth), twips(DesignHeight));
    connectBehaviour();

    // Paging keys must reach the window whichever control has the focus;
    // the same filter sees the move buttons' and the sliders' mouse events.
    qApp->installEventFilter(this);
}

frmHandBoxT::~frmHandBoxT() { qApp->removeEventFilter(this); }

void frmHandBoxT::buildLeftColumn()
{
    const QFont bold = boldFont(font());

    imgLogo = place(new ClickablePicture(this), "imgLogo", twipRect(90, 45, 2250, 480));
    imgLogo->setPixmap(drawLogo(imgLogo->size(), QColor(0, 40, 110), QColor(255, 200, 40),
                                QStringLiteral("ZEPRA"), QStringLiteral("KELTO")));
    imgLogo->setToolTip(QStringLiteral("Click to visit the web sites of the driver maker and of the "
                                       "KELTO focuser controller maker"));

    PositionL = makeLabel(this, "PositionL", QStringLiteral("Position:"), twipRect(90, 570, 900, 300));
    PositionTF = makeLabel(this, "PositionTF", QStringLiteral("0"), twipRect(1020, 570, 1320, 300));
    PositionTF->setFrameStyle(QFrame::Box | QFrame::Plain);
    PositionTF->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    PositionTF->setFont(boldFixedFont(font()));
    PositionTF->setToolTip(QStringLiteral("Current Motor Position"));

    cmdIn = makeButton(this, "cmdIn", QStringLiteral("In"), QStringLiteral("Click to move focuser IN"),
                       twipRect(90, 915, 1080, 360));
    cmdOut = makeButton(this, "cmdOut", QStringLiteral("Out"), QStringLiteral("Click to move focuser OUT"),
                        twipRect(1260, 915, 1080, 360));

    sldFocusRate = makeSlider(this, "sldFocusRate", QStringLiteral("Set Focus Counter"), 999,
                              twipRect(90, 1320, 2250, 270));

    StepSizeL = makeLabel(this, "StepSizeL", QStringLiteral("Manual Steps:"), twipRect(90, 1620, 1200, 300));
    ManStepSize = makeTextBox(this, "ManStepSize", QStringLiteral("Step size for +/- buttons above"),
                              twipRect(1350, 1620, 990, 300));
    ManStepSize->setAlignment(Qt::AlignRight);
    ManStepSize->setFont(bold);

    ContIN = makeButton(this, "ContIN", QStringLiteral("CIn"), QStringLiteral("Continious focus IN"),
                        twipRect(90, 1965, 1080, 360));
    ContOut = makeButton(this, "ContOut", QStringLiteral("COut"), QStringLiteral("Continious focus OUT"),
                         twipRect(1260, 1965, 1080, 360));

    SliderSpeed = makeSlider(this, "SliderSpeed", QStringLiteral("Set steps/second to move focuser at"), 250,
                             twipRect(90, 2370, 2250, 270));

    Label1 = makeLabel(this, "Label1", QStringLiteral("Steps/sec"), twipRect(90, 2670, 1200, 300));
    Label1->setFont(bold);
    StepsSecond = makeTextBox(this, "StepsSecond", QStringLiteral("Steps per second to move"),
                              twipRect(1350, 2670, 990, 300));
    StepsSecond->setAlignment(Qt::AlignRight);
    StepsSecond->setFont(bold);

    Halt = makeButton(this, "Halt", QStringLiteral("Halt"),
                      QStringLiteral("Stop motion from higher level program, will NOT stop a stored Goto in "
                                     "progress"),
                      twipRect(90, 3015, 2250, 360));
    setBackground(Halt, Qt::red);

    ManualConnect = makeCheckBox(this, "ManualConnect", QStringLiteral("      Connect to  ZEPRAStepper"),
                                 QStringLiteral("Connect to ZEPRA Kelto"), twipRect(90, 3420, 2250, 420));

    TempL = makeLabel(this, "TempL", QStringLiteral("Temp :"), twipRect(90, 3870, 1050, 300));
    TempTF = makeLabel(this, "TempTF", QStringLiteral("0"), twipRect(1200, 3870, 1140, 300));
    TempTF->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TempTF->setFont(boldFixedFont(font()));
    TempTF->setToolTip(QStringLiteral("Current temperature from Kelto"));

    TempCompCB = makeCheckBox(this, "TempCompCB", QStringLiteral("Temperature Sensor Detected"),
                              QStringLiteral("Has a temp probe"), twipRect(90, 4200, 2250, 420));
    TempCompCB->setTristate(true);
    TempCompCB->setEnabled(false); // it only displays

    Pointer_input = makeTextBox(this, "Pointer_input", QStringLiteral("Focus here for pointer input"),
                                twipRect(90, 4665, 2250, 300));
    setBackground(Pointer_input, Qt::green);

    AllowTempCompCB = makeCheckBox(this, "AllowTempCompCB", QStringLiteral("Allow Auto Temperature compensation"),
                                   QStringLiteral("Turn on/off temperature compensation"),
                                   twipRect(90, 4995, 2250, 630));

    cmdSetup = makeButton(this, "cmdSetup", QStringLiteral("Setup"), QStringLiteral("Bring up Setup dialog"),
                          twipRect(90, 5670, 1080, 360));
    cmdTraffic = makeButton(this, "cmdTraffic", QStringLiteral("Traffic"),
                            QStringLiteral("Bring up ASCOM messages dialog"), twipRect(1260, 5670, 1080, 360));

    picASCOM = place(new ClickablePicture(this), "picASCOM", twipRect(90, 6090, 900, 420));
    picASCOM->setPixmap(drawLogo(picASCOM->size(), Qt::white, QColor(0, 90, 170), QStringLiteral("ASCOM"),
                                 QString()));
    picASCOM->setToolTip(QStringLiteral("Click to go to the ASCOM web site"));

    cmdPositions = makeButton(this, "cmdPositions", QStringLiteral("Position->"),
                              QStringLiteral("If using an Kelto2, open to saved positions display"),
                              twipRect(1050, 6120, 1290, 360));

    timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("timer"));

    FastMode = makeCheckBox(this, "FastMode", QStringLiteral("Fast Mode"), QString(), twipRect(90, 6120, 900, 300));
    FastMode->hide();

    // Hand moves and the step size become usable once a device is linked.
    for (QWidget *w : {static_cast<QWidget *>(cmdIn), static_cast<QWidget *>(cmdOut),
                       static_cast<QWidget *>(ContIN), static_cast<QWidget *>(ContOut),
                       static_cast<QWidget *>(ManStepSize), static_cast<QWidget *>(sldFocusRate),
                       static_cast<QWidget *>(SliderSpeed), static_cast<QWidget *>(cmdPositions)})
        w->setEnabled(false);
}

void frmHandBoxT::buildPositionsPanel()
{
    const QFont bold = boldFont(font());

    Label7 = makeLabel(this, "Label7", QStringLiteral("Kelto - Stored position: View,Save, Goto, describe"),
                       twipRect(2520, 240, 4920, 600));
    Label7->setFont(bold);
    Label7->setWordWrap(true);

    for (int n = 0; n < 5; ++n) {
        const int y = 960 + 480 * n;
        const QString digit = QString::number(n);
        const QByteArray label = QStringLiteral("Position%1Label").arg(n).toLatin1();
        const QByteArray field = QStringLiteral("Position%1").arg(n).toLatin1();
        const QByteArray save = QStringLiteral("SavePosition%1").arg(n).toLatin1();
        const QByteArray go = QStringLiteral("GotoPosition%1").arg(n).toLatin1();
        const QByteArray description = QStringLiteral("DescriptionPosition%1").arg(n).toLatin1();

        PositionLabel[n] = makeLabel(this, label.constData(), QStringLiteral("Position ") + digit + QLatin1Char(':'),
                                     twipRect(2520, y + 45, 900, 300));

        StoredPosition[n] = makeTextBox(this, field.constData(), QStringLiteral("Saved focus position ") + digit,
                                        twipRect(3450, y, 900, 360));
        StoredPosition[n]->setAlignment(Qt::AlignCenter);
        StoredPosition[n]->setFont(bold);
        StoredPosition[n]->setEnabled(false);

        SavePosition[n] = makeButton(
            this, save.constData(), QStringLiteral("Save"),
            QStringLiteral("Click to save current position in position %1 for recall later").arg(n),
            twipRect(4410, y, 600, 360));
        SavePosition[n]->setEnabled(false);

        GotoPosition[n] = makeButton(this, go.constData(), QStringLiteral("Goto"),
                                     QStringLiteral("Click to move focuser to saved position %1").arg(n),
                                     twipRect(5070, y, 600, 360));
        GotoPosition[n]->setEnabled(false);

        DescriptionPosition[n] = makeTextBox(this, description.constData(),
                                             QStringLiteral("You describe what position %1 means").arg(n),
                                             twipRect(5730, y, 1710, 360));
        DescriptionPosition[n]->setFont(bold);
        setBackground(DescriptionPosition[n], Qt::white);
    }
}

void frmHandBoxT::buildCompPanel()
{
    Label6 = makeLabel(this, "Label6", QStringLiteral("Kelto -Internal Temperature Compensation Setup"),
                       twipRect(2520, 3360, 4920, 300));
    Label6->setFont(boldFont(font()));

    // Two columns of caption and field.
    auto field = [this](const char *name, const char *captionName, const QString &caption, const QString &tip,
                        int column, int y) {
        const int x = column == 0 ? 2520 : 4500;
        makeLabel(this, captionName, caption, twipRect(x, y + 45, column == 0 ? 1050 : 1200, 270));
        return makeTextBox(this, name, tip, twipRect(column == 0 ? 3600 : 5760, y, 750, 330));
    };
    Comp_Temp_Value = field("Comp_Temp_Value", "Comp_Temp_ValueL", QStringLiteral("DeltaT"),
                            QStringLiteral("Delta T(degC) for Temp change of focus, fixed poitn 015 = 1.5C"), 0, 3720);
    Comp_Move_Value = field("Comp_Move_Value", "Comp_Move_ValueL", QStringLiteral("Move/deltaT"),
                            QStringLiteral("Move by this if delta T(degC) Temp change"), 1, 3720);
    Comp_Backlash_Value = field("Comp_Backlash_Value", "Comp_Backlash_ValueL", QStringLiteral("Backlash"),
                                QStringLiteral("Apply this move if changing direction on Temp comp"), 0, 4110);
    Comp_Timer_Value = field("Comp_Timer_Value", "Comp_Timer_ValueL", QStringLiteral("Seconds/avg"),
                             QStringLiteral("Average temperature readings over this # seconds"), 1, 4110);

    CompOff = makeCheckBox(this, "CompOff", QStringLiteral("Off"), QStringLiteral("Turn off internal compensation"),
                           twipRect(2520, 4530, 900, 300));
    CompOff->setChecked(true);
    CompManual = makeCheckBox(this, "CompManual", QStringLiteral("Manual"),
                              QStringLiteral("Enable internal manual compensation"), twipRect(3480, 4530, 1200, 300));
    CompManual->setEnabled(false);
    CompAuto = makeCheckBox(this, "CompAuto", QStringLiteral("Automatic"),
                            QStringLiteral("Enable internal compensation"), twipRect(4740, 4530, 1350, 300));

    Prime_For_Manual = makeButton(this, "Prime_For_Manual", QStringLiteral("Prime for manual"),
                                  QStringLiteral("Click to load values for Temp comp to device"),
                                  twipRect(2520, 4920, 1800, 360));
    Save_Temp_Comp = makeButton(this, "Save_Temp_Comp", QStringLiteral("SaveT"),
                                QStringLiteral("Click to save values for Temp comp to device"),
                                twipRect(4440, 4920, 900, 360));

    makeLabel(this, "Comp_State_ValueL", QStringLiteral("Needs Saving"), twipRect(2520, 5445, 1200, 270));
    Comp_State_Value = makeTextBox(this, "Comp_State_Value",
                                   QStringLiteral("Current state of temp comp, 0 - Off, 1 = Manual, 2 = Auto"),
                                   twipRect(3750, 5400, 1050, 330));
    Comp_State_Value->setEnabled(false);

    makeLabel(this, "Last_Comp_TempL", QStringLiteral("Last Temp Comp"), twipRect(2520, 5835, 1500, 270));
    Last_Comp_Temp = makeLabel(this, "Last_Comp_Temp", QStringLiteral("0"), twipRect(4080, 5835, 900, 270));
    Last_Comp_Temp->setToolTip(QStringLiteral("Last temperature compensated for"));
}

template <class F>
void frmHandBoxT::guarded(F &&handler)
{
    try {
        handler();
    } catch (const DriverError &e) {
        if (m_state.messages)
            m_state.messages->show(e.description());
    } catch (const std::exception &e) {
        if (m_state.messages)
            m_state.messages->show(QString::fromLocal8Bit(e.what()));
    }
}

void frmHandBoxT::connectBehaviour()
{
    connect(ManStepSize, &QLineEdit::textChanged, this,
            [this](const QString &t) { guarded([&] { ManStepSizeChange(t); }); });
    connect(sldFocusRate, &QSlider::valueChanged, this, [this](int v) { guarded([&] { aManStepSize(v); }); });
    connect(SliderSpeed, &QSlider::valueChanged, this, [this] { requestStepRate(); });
    connect(Halt, &QPushButton::clicked, this, [this] { requestHalt(m_state); });
    connect(FastMode, &QCheckBox::toggled, this, [this](bool on) {
        guarded([&] {
            m_state.g_bFastMode = on;
            if (m_state.g_oProfile)
                settings::writeBool(*m_state.g_oProfile, settings::FastMode, on);
        });
    });
    connect(TempCompCB, &QCheckBox::stateChanged, this, [this] { guarded([&] { TempCompCBClick(); }); });

    // Only the operator's click asks for a connection: the connect
    // procedure ticks and unticks the box itself.
    connect(ManualConnect, &QCheckBox::clicked, this, &frmHandBoxT::connectRequested);
    connect(cmdSetup, &QPushButton::clicked, this, &frmHandBoxT::setupRequested);
    connect(cmdTraffic, &QPushButton::clicked, this, [this] { guarded([&] { showTraffic(); }); });
    connect(cmdPositions, &QPushButton::clicked, this, [this] { AdvancedMode(!AdvancedMode()); });
    connect(imgLogo, &ClickablePicture::clicked, this, [this] { guarded([&] { openMakerSites(); }); });
    connect(picASCOM, &ClickablePicture::clicked, this, [this] { guarded([&] { openAscomSite(); }); });

    for (int n = 0; n < 5; ++n) {
        connect(SavePosition[n], &QPushButton::clicked, this, [this, n] { emit savePositionRequested(n); });
        connect(GotoPosition[n], &QPushButton::clicked, this, [this, n] { emit gotoPositionRequested(n); });
        connect(DescriptionPosition[n], &QLineEdit::textChanged, this, [this, n](const QString &t) {
            guarded([&] {
                if (m_state.g_oProfile)
                    settings::writeText(*m_state.g_oProfile, settings::DescriptionPosition(n), t);
            });
        });
    }

    for (QLineEdit *f : {Comp_Temp_Value, Comp_Move_Value, Comp_Backlash_Value, Comp_Timer_Value})
        connect(f, &QLineEdit::textChanged, this, [this, f] {
            markChanged(f);
            markChanged(Comp_State_Value);
        });
    connect(Comp_State_Value, &QLineEdit::textChanged, this, [this] { markChanged(Comp_State_Value); });
}

// ---- properties ------------------------------------------------------------

// The cycle shows position and temperature on every tick; a text that has
// not changed is not set again, so an idle driver repaints nothing.
void frmHandBoxT::Position(qint32 value)
{
    const QString shown = text::fromInt(value);
    if (PositionTF->text() != shown)
        PositionTF->setText(shown);
}

qint16 frmHandBoxT::ButtonState()
{
    if (m_iKeyState != 0)
        return m_iKeyState;
    // The first tick after a press only confirms it, so a short tap moves
    // nothing.
    if (m_bNewPress) {
        m_bNewPress = false;
        return BTN_NONE;
    }
    const qint16 code = m_iButtonDown != 0 ? m_iButtonCode : qint16(BTN_NONE);
    // In and Out move once per press; the continuous codes stay while held.
    if (m_iButtonCode == BTN_IN || m_iButtonCode == BTN_OUT)
        m_iButtonCode = BTN_NONE;
    return code;
}

qint16 frmHandBoxT::BtnState1() const { return m_iKeyState != 0 ? qint16(1) : m_iButtonDown; }

void frmHandBoxT::aManStepSize(qint32 value)
{
    ManStepSize->setText(text::padDigits(value, 1));
    if (const auto step = text::toInt32(ManStepSize->text()))
        m_state.g_lManualStep = *step;
    if (m_state.g_oProfile)
        settings::writeInt(*m_state.g_oProfile, settings::ManMaxStep, m_state.g_lManualStep);
}

bool frmHandBoxT::AdvancedMode() const { return m_bAdvancedMode; }

void frmHandBoxT::AdvancedMode(bool open)
{
    m_bAdvancedMode = open;
    resize(twips(open ? AdvancedWidth : ColumnWidth), height());
    cmdPositions->setText(open ? QStringLiteral("<-Position") : QStringLiteral("Position->"));
}

void frmHandBoxT::aPosition0(const QString &text) { StoredPosition[0]->setText(text); }

void frmHandBoxT::temp(double value)
{
    // The no-reading and no-sensor markers are not temperatures.
    const bool noReading = !m_state.g_bCanTemp || temperature::isMarker(value);
    const QString shown = noReading ? QStringLiteral("--.-") : text::fmt0_0(value);
    if (TempTF->text() != shown)
        TempTF->setText(shown);
    // The hidden setup dialog follows the temperature, but only when it
    // changes.
    if (m_state.g_oSetup && (!m_tempPassedOn || *m_tempPassedOn != value)) {
        m_state.g_oSetup->TempCur(value);
        m_tempPassedOn = value;
    }
}

void frmHandBoxT::TempComp(int checkValue)
{
    setCheckValue(TempCompCB, checkValue);
    RefreshTempControls();
}

void frmHandBoxT::AllowTempComp(int checkValue)
{
    setCheckValue(AllowTempCompCB, checkValue);
    RefreshTempControls();
}

void frmHandBoxT::RefreshTempControls()
{
    TempCompCB->setEnabled(false);
    if (m_state.g_bCanTemp) {
        setCheckValue(TempCompCB, 1);
        if (m_state.g_bLinked)
            return;
        AllowTempCompCB->setEnabled(true);
    } else {
        setCheckValue(TempCompCB, 0);
        AllowTempCompCB->setEnabled(false);
        if (m_state.g_bLinked)
            return;
    }
    // No hand moves while the driver compensates for temperature itself.
    const bool handMoves = !(m_state.g_bCanTemp && m_state.g_bAllowTempComp);
    for (QPushButton *b : {cmdIn, cmdOut, ContIN, ContOut})
        b->setEnabled(handMoves);
}

int frmHandBoxT::checkValue(const QCheckBox *box)
{
    switch (box->checkState()) {
    case Qt::Unchecked: return 0;
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    }
    return 0;
}

void frmHandBoxT::setCheckValue(QCheckBox *box, int value)
{
    box->setCheckState(value == 2 ? Qt::PartiallyChecked : value == 1 ? Qt::Checked : Qt::Unchecked);
}

// ---- load and unload -------------------------------------------------------

void frmHandBoxT::Load()
{
    SetTopMost(this, m_state.g_bAlwaysOnTop);

    m_iKeyState = 0;
    m_iButtonDown = 0;
    m_iButtonCode = 0;
    m_bNewPress = false;

    ManStepSize->setText(text::fromInt(m_state.g_lManualStep));
    const qint32 step = m_state.g_lManualStep;
    if (step >= sldFocusRate->minimum() && step <= sldFocusRate->maximum()) {
        sldFocusRate->setValue(step);
    } else {
        // A size typed beyond the slider's reach is kept; the slider just
        // rests at its nearest end.
        const QSignalBlocker quiet(sldFocusRate);
        sldFocusRate->setValue(step);
    }

    FastMode->setChecked(m_state.g_bFastMode);
    RefreshTempControls();
}

void frmHandBoxT::Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    m_state.shuttingDown = true;

    unloadStep([this] {
        m_iKeyState = 0;
        m_iButtonDown = 0;
        m_iButtonCode = 0;
        m_bNewPress = false;
    });
    unloadStep([this] {
        if (frmSetup *dialog = setupDialogOf(m_state)) {
            dialog->AllowUnload(true);
            dialog->Unload();
        }
    });
    unloadStep([this] {
        if (m_trafficWindow)
            m_trafficWindow->close();
    });
    unloadStep([this] { saveOnExit(m_state); });
    unloadStep([this] { close(); });
    emit unloaded();
}

void frmHandBoxT::closeEvent(QCloseEvent *event)
{
    Unload();
    event->accept();
}

// ---- event handlers --------------------------------------------------------

void frmHandBoxT::ManStepSizeChange(const QString &text)
{
    if (text.isEmpty())
        return;
    const QString stored = text::fromInt(m_state.g_lManualStep);
    auto refuse = [&](const QString &message) {
        if (m_state.messages)
            m_state.messages->show(message);
        if (ManStepSize->text() != stored)
            ManStepSize->setText(stored);
    };
    if (text == QLatin1String("0") || text == QLatin1String("-"))
        return refuse(ManualStepTooSmall);
    const auto real = text::toReal(text);
    if (!real)
        return refuse(ManualStepNotNumeric);
    if (*real > 999)
        return refuse(ManualStepTooLarge);
    const auto step = text::toInt32(text);
    if (!step)
        return refuse(ManualStepNotNumeric);
    // A size below one step ("-5", "00", "0.4") would move the wrong way or
    // not at all.
    if (*step < 1)
        return refuse(ManualStepTooSmall);
    m_state.g_lManualStep = *step;
    if (m_state.g_oProfile)
        settings::writeInt(*m_state.g_oProfile, settings::ManMaxStep, m_state.g_lManualStep);
}

void frmHandBoxT::TempCompCBClick()
{
    m_state.g_bTempProbe = TempCompCB->checkState() == Qt::Checked;
    RefreshTempControls();
}

void frmHandBoxT::markChanged(QLineEdit *field) { setFieldBackground(field, ChangedColour); }

void frmHandBoxT::showTraffic()
{
    if (!m_trafficWindow) {
        auto *window = new frmShowT(m_state);
        m_trafficWindow = window;
        m_state.g_oTrafficWindow = window;
        window->TextOffset(TrafficTextOffset);
    }
    frmShowT *window = m_trafficWindow;
    window->show();
    window->raise();
    window->activateWindow();
}

void frmHandBoxT::openMakerSites()
{
    if (!m_state.g_oProfile)
        return;
    for (const links::Link &link : {links::DriverMakerUrl, links::ControllerMakerUrl}) {
        const QString url = links::url(*m_state.g_oProfile, link);
        if (!url.isEmpty())
            OpenUrl(m_state, url);
    }
}

void frmHandBoxT::openAscomSite()
{
    OpenUrl(m_state, m_state.g_oProfile ? links::url(*m_state.g_oProfile, links::AscomUrl)
                                        : QString::fromLatin1(links::AscomUrl.fallback));
}

void frmHandBoxT::requestStepRate()
{
    m_state.g_bPushRate = true;
    wakePollCycle(m_state);
}

void frmHandBoxT::releaseMoveControls()
{
    m_iKeyState = 0;
    m_iButtonDown = 0;
    m_bNewPress = false;
    m_heldButton = nullptr;
}

bool frmHandBoxT::moveButtonEvent(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    // A held button that is disabled never sees its release: disabling it
    // is its release.
    if (event->type() == QEvent::EnabledChange) {
        if (widget && widget == m_heldButton && !widget->isEnabled()) {
            m_iButtonDown = 0;
            m_bNewPress = false;
            m_heldButton = nullptr;
        }
        return false;
    }
    if (!widget || !widget->isEnabled())
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        struct Press {
            QWidget *button;
            qint16 down, code;
        };
        for (const Press &p : {Press{cmdIn, 1, BTN_IN}, Press{cmdOut, 2, BTN_OUT}, Press{ContIN, 1, BTN_CONT_IN},
                               Press{ContOut, 1, BTN_CONT_OUT}}) {
            if (p.button == widget) {
                m_bNewPress = true;
                m_iButtonDown = p.down;
                m_iButtonCode = p.code;
                m_heldButton = widget;
                wakePollCycle(m_state);
            }
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        if (widget == cmdIn || widget == cmdOut || widget == ContIN || widget == ContOut) {
            m_iButtonDown = 0;
            m_bNewPress = false;
            m_heldButton = nullptr;
        } else if (widget == sldFocusRate || widget == SliderSpeed) {
            // The sliders' Click: a release anywhere on the slider.
            if (widget->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
                if (widget == sldFocusRate)
                    guarded([&] { aManStepSize(sldFocusRate->value()); });
                else
                    requestStepRate();
            }
        }
    }
    return false;
}

void frmHandBoxT::keyEvent(QKeyEvent *event)
{
    const int code = windowsKeyCode(event->key());
    const bool down = event->type() == QEvent::KeyPress;
    if (down) {
        if (code == 33)
            m_iKeyState = BTN_CONT_IN;
        else if (code == 34)
            m_iKeyState = BTN_CONT_OUT;
        if (m_iKeyState != 0)
            wakePollCycle(m_state);
    } else {
        m_iKeyState = 0;
    }
    traffic::start(m_state, traffic::Category::Move,
                   (down ? QStringLiteral("CodeD: ") : QStringLiteral("CodeU: ")) + text::fromInt(code) +
                       QStringLiteral(" Shift: ") + text::fromInt(shiftState(event->modifiers())));
}

bool frmHandBoxT::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        // The window system hands every key to this window's native window
        // once, before the focus widget and before any propagation to the
        // widget's parents, which would show the same key again.
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == windowHandle() && windowHandle() && !key->isAutoRepeat())
            guarded([&] { keyEvent(key); });
        // The paging keys drive the focuser; a slider with the focus would
        // also take them as a change of its own value.
        const bool paging = key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown;
        return paging && (watched == sldFocusRate || watched == SliderSpeed);
    }
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::EnabledChange)
        return moveButtonEvent(watched, event);
    // A window that loses the keyboard never hears a key or button let go:
    // losing it is letting go.
    if (watched == this && (type == QEvent::WindowDeactivate || type == QEvent::Hide))
        releaseMoveControls();
    return QWidget::eventFilter(watched, event);
}

} // namespace kelto
