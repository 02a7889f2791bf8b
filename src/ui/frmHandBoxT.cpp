// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frmHandBoxT.h"

#include "core/DesktopHelpers.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"
#include "core/Messages.h"
#include "core/PollTimer.h"
#include "core/SettingValues.h"
#include "core/SetupForm.h"
#include "core/Shutdown.h"
#include "core/TemperatureMarkers.h"
#include "core/TextFormat.h"
#include "core/TrafficLog.h"
#include "core/WorkRequests.h"
#include "motion/DriverShutdown.h"
#include "motion/MotionSupport.h"
#include "ui/ClickablePicture.h"
#include "ui/ControlTable.h"
#include "ui/HandBoxTable.h"
#include "ui/HandlerFailure.h"
#include "ui/Links.h"
#include "ui/PanelColours.h"
#include "ui/Twips.h"
#include "ui/WindowsDisplay.h"
#include "ui/frmSetup.h"
#include "ui/frmShowT.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWindow>

#include <exception>

namespace kelto {

namespace {

// In twips, so at layout scale 1 a width of 7530 gives 7530 / 15 = 502 pixels, 7710 gives 514 and
// the lone column's 2430 gives 162.
constexpr int DesignWidth = 7530;
constexpr int DesignHeight = 6585;
constexpr int AdvancedWidth = 7710;
constexpr int ColumnWidth = 2430;
constexpr qint16 TrafficTextOffset = 1425;

const QString ManualStepTooSmall = QStringLiteral("Manual stepsize must be >0");
const QString ManualStepTooLarge = QStringLiteral("Manual stepsize must be < 1000");
const QString ManualStepNotNumeric = QStringLiteral("Manual stepsize must be numeric and 1000 > StepSize >0");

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
    // Relies on Qt numbering the function keys consecutively: F5 gives 112 + 4 = 116.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return 112 + (qtKey - Qt::Key_F1);
    return qtKey;
}

int shiftState(Qt::KeyboardModifiers m)
{
    // One bit for each modifier, so that combinations stay distinct: Shift with Alt gives 1 + 4 =
    // 5.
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
    controls::styleWindow(this, HandBoxWindow);
    // Must come before the lines below, which already use the controls it builds.
    controls::build(this, handBoxControls(*this));
    imgLogo->setToolTipSource([this] { return makerSitesTip(); });
    imgLogo->setToolTip(makerSitesTip());
    timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("timer"));
    resize(twips(DesignWidth), twips(DesignHeight));
    connectBehaviour();

    // Paging keys must reach the window whichever control has the focus;
    // the same filter sees the move buttons' and the sliders' mouse events.
    qApp->installEventFilter(this);
}

frmHandBoxT::~frmHandBoxT() { qApp->removeEventFilter(this); }

template <class F>
void frmHandBoxT::showingFailure(F &&body)
{
    runShowingFailure(m_state.messages, std::forward<F>(body));
}

void frmHandBoxT::connectBehaviour()
{
    connect(ManStepSize, &QLineEdit::textChanged, this,
            [this](const QString &t) { showingFailure([&] { manStepSizeChange(t); }); });
    connect(sldFocusRate, &QSlider::valueChanged, this, [this](int v) { showingFailure([&] { aManStepSize(v); }); });
    connect(SliderSpeed, &QSlider::valueChanged, this, [this] { requestStepRate(); });
    connect(Halt, &QPushButton::clicked, this, [this] { requestHalt(m_state); });
    connect(FastMode, &QCheckBox::toggled, this, [this](bool on) {
        showingFailure([&] {
            m_state.g_bFastMode = on;
            if (m_state.g_oProfile)
                settings::writeBool(*m_state.g_oProfile, settings::FastMode, on);
        });
    });
    connect(TempCompCB, &QCheckBox::stateChanged, this, [this] { showingFailure([&] { tempCompCBClick(); }); });

    // Only the operator's click asks for a connection: the connect
    // procedure ticks and unticks the box itself.
    connect(ManualConnect, &QCheckBox::clicked, this, &frmHandBoxT::connectRequested);
    connect(cmdSetup, &QPushButton::clicked, this, &frmHandBoxT::setupRequested);
    connect(cmdTraffic, &QPushButton::clicked, this, [this] { showingFailure([&] { showTraffic(); }); });
    connect(cmdPositions, &QPushButton::clicked, this, [this] { AdvancedMode(!AdvancedMode()); });
    connect(imgLogo, &ClickablePicture::clicked, this, [this] { showingFailure([&] { openMakerSites(); }); });
    connect(picASCOM, &ClickablePicture::clicked, this, [this] { showingFailure([&] { openAscomSite(); }); });

    for (int n = 0; n < 5; ++n) {
        connect(SavePosition[n], &QPushButton::clicked, this, [this, n] { emit savePositionRequested(n); });
        connect(GotoPosition[n], &QPushButton::clicked, this, [this, n] { emit gotoPositionRequested(n); });
        connect(DescriptionPosition[n], &QLineEdit::textChanged, this, [this, n](const QString &t) {
            m_state.storedDescriptions.at(std::size_t(n)) = t;
            showingFailure([&] {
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

// Reading consumes the press, so only the poll cycle should call this, once per tick; BtnState1
// looks without changing anything. Holding cmdIn gives BTN_NONE on the first tick, BTN_IN on the
// second and BTN_NONE from then on. Holding ContIN gives BTN_NONE once and then BTN_CONT_IN until
// release.
qint16 frmHandBoxT::ButtonState()
{
    // A paging key goes ahead of the mouse and skips the confirming tick.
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

// Tells whether something is held, not which way it moves: ContIN, ContOut and a paging key all
// give 1, and only cmdOut gives 2.
qint16 frmHandBoxT::BtnState1() const { return m_iKeyState != 0 ? qint16(1) : m_iButtonDown; }

void frmHandBoxT::aManStepSize(qint32 value)
{
    ManStepSize->setText(text::padDigits(value, 1));
    // Reads the field and not the argument, because setText has just run manStepSizeChange. For
    // 1500 that handler refuses the text and puts the stored step back, so the stored step is what
    // is read here.
    if (const auto step = text::toInt32(ManStepSize->text()))
        m_state.g_lManualStep = *step;
    if (m_state.g_oProfile)
        settings::writeInt(*m_state.g_oProfile, settings::ManMaxStep, m_state.g_lManualStep);
}

bool frmHandBoxT::AdvancedMode() const { return m_bAdvancedMode; }

void frmHandBoxT::AdvancedMode(bool open)
{
    m_bAdvancedMode = open;
    // Only the width changes; a height the operator has chosen is kept.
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
        // Noted only once the dialog has been given the value. A reading that came before the
        // dialog existed is therefore still passed on by the next call, even if it is the same.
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

// Brings the temperature boxes and the move buttons into line with the state. g_bCanTemp has the
// last word on TempCompCB, whatever TempComp or showSensor set before. Run it after any change to
// g_bCanTemp, g_bAllowTempComp or g_bLinked.
void frmHandBoxT::RefreshTempControls()
{
    TempCompCB->setEnabled(false);
    if (m_state.g_bCanTemp) {
        // A change here fires stateChanged and comes back into this method through
        // tempCompCBClick. The inner call finds the box already right, fires nothing, and the
        // nesting ends there.
        setCheckValue(TempCompCB, 1);
        // While linked, the Allow box and the move buttons keep the state the connection code gave
        // them.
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
    // Values other than 1 and 2 untick the box.
    box->setCheckState(value == 2 ? Qt::PartiallyChecked : value == 1 ? Qt::Checked : Qt::Unchecked);
}

// ---- load and unload -------------------------------------------------------

void frmHandBoxT::Load()
{
    SetTopMost(this, m_state.g_bAlwaysOnTop);

    // A press left over from before must not start a move on the first tick.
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
        // Unblocked, a step of 500 on a slider ending at 100 would come back through aManStepSize
        // as 100 and overwrite the stored size.
        sldFocusRate->setValue(step);
    }

    FastMode->setChecked(m_state.g_bFastMode);
    RefreshTempControls();
}

// Shuts down in a fixed order: the state is flagged, held input dropped, the dialog and the
// traffic window closed, the settings saved, and then this window closed. Each part is a step of
// its own, so a failed save, for example, does not keep the window open.
void frmHandBoxT::Unload()
{
    if (m_unloaded)
        return;
    // Set before any step runs: close() below leads to closeEvent, which calls Unload again and
    // must find the work taken.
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
    if (m_unloaded) {
        event->accept();
        return;
    }
    // The window stays until the driver has halted the motor and read where
    // it stands; the end unloads it.
    event->ignore();
    shutDown(m_state, this);
}

// ---- event handlers --------------------------------------------------------

void frmHandBoxT::manStepSizeChange(const QString &text)
{
    // An empty field is a stage in typing a new number. It brings no message, and the old step
    // stays in force.
    if (text.isEmpty())
        return;
    const QString stored = text::fromInt(m_state.g_lManualStep);
    auto refuse = [&](const QString &message) {
        if (m_state.messages)
            m_state.messages->show(message);
        // setText runs this handler again with the stored text. The test avoids that when the
        // field already shows it.
        if (ManStepSize->text() != stored)
            ManStepSize->setText(stored);
    };
    // A lone minus sign is caught here to get the message about size; further down it would be
    // refused as not numeric.
    if (text == QLatin1String("0") || text == QLatin1String("-"))
        return refuse(ManualStepTooSmall);
    const auto real = text::toReal(text);
    if (!real)
        return refuse(ManualStepNotNumeric);
    // Tested on the real value, before conversion to an integer, so 999 passes and 999.5 is
    // refused whichever way it would round.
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

void frmHandBoxT::tempCompCBClick()
{
    setProbeShown(m_state, TempCompCB->checkState() == Qt::Checked);
    RefreshTempControls();
}

void frmHandBoxT::markChanged(QLineEdit *field) { setFieldBackground(field, ChangedColour); }

void frmHandBoxT::showTraffic()
{
    // The window is made on first use and then reused, so its log and ticks are kept. Storing it
    // in the state as well is what lets the traffic functions find it.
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
        // A link whose address is set to nothing in the settings is skipped, and the other still
        // opens.
        if (!url.isEmpty())
            OpenUrl(m_state, url);
    }
}

QString frmHandBoxT::makerSitesTip() const
{
    // Runs from the constructor and as the picture's tooltip source, both outside guarded, so it
    // has to deal with unreadable settings itself.
    try {
        if (m_state.g_oProfile)
            return links::makerSitesTip(*m_state.g_oProfile);
    } catch (const DriverError &) {
        // Unreadable settings: the tooltip stays as it was.
    }
    return imgLogo->toolTip();
}

void frmHandBoxT::openAscomSite()
{
    OpenUrl(m_state, m_state.g_oProfile ? links::url(*m_state.g_oProfile, links::AscomUrl)
                                        : QString::fromLatin1(links::AscomUrl.fallback));
}

void frmHandBoxT::requestStepRate()
{
    // Set before the wake-up, so that the cycle it starts already sees the request.
    m_state.g_bPushRate = true;
    wakePollCycle(m_state);
}

void frmHandBoxT::releaseMoveControls()
{
    // m_iButtonCode can stay: with m_iButtonDown at 0 ButtonState does not hand it out, and the
    // next press replaces it.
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
                    showingFailure([&] { aManStepSize(sldFocusRate->value()); });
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
        // Page Up moves in and Page Down moves out, both as continuous moves that last while the
        // key is held.
        if (code == 33)
            m_iKeyState = BTN_CONT_IN;
        else if (code == 34)
            m_iKeyState = BTN_CONT_OUT;
        if (m_iKeyState != 0)
            wakePollCycle(m_state);
    } else {
        // The release of any key ends the move, not only that of the paging key.
        m_iKeyState = 0;
    }
    // Every key is logged, whether or not it moves the focuser; Page Up alone gives "CodeD: 33
    // Shift: 0".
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
            showingFailure([&] { keyEvent(key); });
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
