// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frmSetup.h"

#include "core/DesktopHelpers.h"
#include "core/Display.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"
#include "core/Messages.h"
#include "core/Profile.h"
#include "core/SettingValues.h"
#include "core/SetupFieldRules.h"
#include "core/SetupFlow.h"
#include "core/SetupForm.h"
#include "core/TextFormat.h"
#include "platform/PortMap.h"
#include "ui/ClickablePicture.h"
#include "ui/ControlTable.h"
#include "ui/HandlerFailure.h"
#include "ui/Links.h"
#include "ui/SetupTable.h"
#include "ui/Twips.h"
#include "ui/WindowsDisplay.h"
#include "ui/frmHandBoxT.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>
#include <utility>

namespace kelto {

namespace {

using setupfields::Field;

// Dialog sizes in twips; setFixedSize takes pixels, so each use passes through twips(). Both modes
// share the width, and switching modes changes just the height.
constexpr int WidthTwips = 5760;
constexpr int BasicHeightTwips = 4240;
constexpr int AdvancedHeightTwips = 7500;
// The list holds COM 1 to COM 36 in order, so index + 1 is the port number: COM 36 sits at index
// 35. UpdateSetupControls uses the same limit for the stored port.
constexpr int PortCount = 36;

// A greyed box (Qt::PartiallyChecked) counts as not ticked.
bool ticked(const QCheckBox *box) { return box->checkState() == Qt::Checked; }

// Qt emits stateChanged only when the state really changes, so writing the value a box already has
// runs none of its handlers.
void tick(QCheckBox *box, bool on) { box->setCheckState(on ? Qt::Checked : Qt::Unchecked); }

} // namespace

// For bodies run from Qt signals and events, where an exception must not escape into Qt's event
// loop.
template <class F>
void frmSetup::showingFailure(F &&body)
{
    runShowingFailure(m_state.messages, std::forward<F>(body));
}

frmSetup::frmSetup(DriverState &state, QWidget *parent) : QDialog(parent), m_state(state)
{
    controls::styleWindow(this, SetupWindow);
    // Must come before the rest of the constructor, which uses the controls through their member
    // pointers.
    controls::build(this, setupControls(*this));

    for (int com = 1; com <= PortCount; ++com)
        gPort->addItem(QStringLiteral("COM ") + text::fromInt(com));
    // Qt selects the first item added to an empty combo box. Going back to -1 keeps "no port
    // chosen" distinct from COM 1.
    gPort->setCurrentIndex(-1);
    // The list offers the devices present; any other path can be typed.
    PortPathList->setInsertPolicy(QComboBox::NoInsert);
    // The combo box takes ownership of PortPathTF and becomes editable through it. The completer
    // belongs to that line edit, so it is cleared after this call.
    PortPathList->setLineEdit(PortPathTF);
    // Completing while the operator types would slip a present device's
    // name into the path being typed ("/dev/ttyUSB1" becoming ".../ttyUSB10").
    PortPathList->setCompleter(nullptr);

    // Connected after the list is filled, so the index changes made above do not run showPortPath.
    connectBehaviour();

    // The advanced part lies below the basic height, so basic mode simply
    // cuts it off.
    setFixedSize(twips(WidthTwips), twips(BasicHeightTwips));
}

frmSetup::~frmSetup() = default;

void frmSetup::connectBehaviour()
{
    // Boxes whose behaviour also runs when code changes their value react
    // to the change itself, not to the operator's click.
    const auto update = [this] { showingFailure([this] { UpdateSetupControls(); }); };
    // Switching the type toggles both radio buttons, one off and one on. Reacting to "on" alone
    // gives one update per switch.
    connect(optType_0, &QRadioButton::toggled, this, [update](bool on) {
        if (on)
            update();
    });
    connect(optType_1, &QRadioButton::toggled, this, [update](bool on) {
        if (on)
            update();
    });
    for (QCheckBox *box : {chkCanTemp, chkCanTempComp, chkCanStepSize, chkSynchronous})
        connect(box, &QCheckBox::stateChanged, this, update);

    // Half step and full torque exclude each other, but both may be off. Unticking one box leaves
    // the other alone, which also ends the chain: ticking this box unticks the other, whose
    // handler then finds nothing to do.
    connect(chkHalfStep, &QCheckBox::stateChanged, this, [this] {
        if (ticked(chkHalfStep))
            FullTorque(false);
    });
    connect(chkFullTorque, &QCheckBox::stateChanged, this, [this] {
        if (ticked(chkFullTorque))
            HalfStep(false);
    });
    connect(chkCentigrade, &QCheckBox::stateChanged, this, &frmSetup::chkCentigradeClick);

    // Also runs when UpdateSetupControls moves the selection, so the path field follows the port
    // whoever changed it.
    connect(gPort, &QComboBox::currentIndexChanged, this, [this] { showingFailure([this] { showPortPath(); }); });
    connect(cmdAdvanced, &QPushButton::clicked, this, [this] { AdvancedMode(!m_bAdvancedMode); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { showingFailure([this] { cmdOKClick(); }); });
    connect(cmdCancel, &QPushButton::clicked, this, &frmSetup::cmdCancelClick);
    connect(cmdResetPos, &QPushButton::clicked, this, &frmSetup::cmdResetPosClick);
    connect(picASCOM, &ClickablePicture::clicked, this, [this] { showingFailure([this] { picASCOMClick(); }); });
}

// ---- properties ----------------------------------------------------------

bool frmSetup::Result() const { return m_bResult; }

// With false, Unload just hides the dialog and the object stays registered and usable. Load sets
// it back to true.
void frmSetup::AllowUnload(bool allow) { m_bAllowUnload = allow; }

bool frmSetup::AdvancedMode() const { return m_bAdvancedMode; }

// Changes the size and the button caption, no field values: the advanced fields can be read and
// written in basic mode too. The caption names the mode the next click leads to.
void frmSetup::AdvancedMode(bool advanced)
{
    if (advanced) {
        setFixedSize(twips(WidthTwips), twips(AdvancedHeightTwips));
        cmdAdvanced->setText(QStringLiteral("<< Basic"));
    } else {
        setFixedSize(twips(WidthTwips), twips(BasicHeightTwips));
        cmdAdvanced->setText(QStringLiteral("Advanced >>"));
    }
    m_bAdvancedMode = advanced;
}

// Not const, like the other numeric getters: read() may rewrite the field and show the operator a
// message.
qint32 frmSetup::MaxStep() { return qint32(read(Field::MaxStep)); }

// The whole-number setters write just the text and record nothing in m_shown; the setters for real
// values go through showReal, which also keeps the exact value.
void frmSetup::MaxStep(qint32 v) { MaxStepTF->setText(setupfields::shownText(Field::MaxStep, v)); }

qint32 frmSetup::StepTime() { return qint32(read(Field::StepTime)); }

void frmSetup::StepTime(qint32 v) { StepTimeTF->setText(setupfields::shownText(Field::StepTime, v)); }

qint32 frmSetup::phaseSelect() { return qint32(read(Field::phaseSelect)); }

void frmSetup::phaseSelect(qint32 v) { phaseSelectTF->setText(setupfields::shownText(Field::phaseSelect, v)); }

double frmSetup::StepTimeOff() { return read(Field::StepTimeOff); }

void frmSetup::StepTimeOff(double v) { showReal(Field::StepTimeOff, v); }

double frmSetup::FastModeDelay() { return read(Field::FastModeDelay); }

void frmSetup::FastModeDelay(double v) { showReal(Field::FastModeDelay, v); }

double frmSetup::StepSize() { return read(Field::StepSize); }

void frmSetup::StepSize(double v) { showReal(Field::StepSize, v); }

qint32 frmSetup::MaxInc() { return qint32(read(Field::MaxInc)); }

void frmSetup::MaxInc(qint32 v) { MaxIncTF->setText(setupfields::shownText(Field::MaxInc, v)); }

double frmSetup::TempCur() { return read(Field::TempCur); }

void frmSetup::TempCur(double v) { showReal(Field::TempCur, v); }

double frmSetup::TempMax() { return read(Field::TempMax); }

void frmSetup::TempMax(double v) { showReal(Field::TempMax, v); }

qint32 frmSetup::TempAvgCnt() { return qint32(read(Field::TempAvgCnt)); }

void frmSetup::TempAvgCnt(qint32 v) { TempAvgCntTF->setText(setupfields::shownText(Field::TempAvgCnt, v)); }

qint32 frmSetup::BacklashComp() { return qint32(read(Field::BacklashComp)); }

void frmSetup::BacklashComp(qint32 v) { BacklashCompTF->setText(setupfields::shownText(Field::BacklashComp, v)); }

qint32 frmSetup::TempSteps() { return qint32(read(Field::TempSteps)); }

void frmSetup::TempSteps(qint32 v) { TempStepsTF->setText(setupfields::shownText(Field::TempSteps, v)); }

// Derived from optType_1 alone, so the type reads as absolute when neither button is checked.
bool frmSetup::Absolute() const { return !optType_1->isChecked(); }

void frmSetup::Absolute(bool v) { (v ? optType_0 : optType_1)->setChecked(true); }

bool frmSetup::Synchronous() const { return ticked(chkSynchronous); }

void frmSetup::Synchronous(bool v) { tick(chkSynchronous, v); }

// Reading has a side effect: the hand box is told the unit each time.
bool frmSetup::Centigrade()
{
    showTempUnit();
    return ticked(chkCentigrade);
}

// The box is set first because showTempUnit reads the unit from it. The explicit call covers an
// unchanged box, which emits no signal; a changed one also runs chkCentigradeClick and so requests
// a temperature reading.
void frmSetup::Centigrade(bool v)
{
    tick(chkCentigrade, v);
    showTempUnit();
}

bool frmSetup::Reverse() const { return ticked(chkReverse); }

void frmSetup::Reverse(bool v) { tick(chkReverse, v); }

bool frmSetup::HalfStep() const { return ticked(chkHalfStep); }

// The explicit call keeps the exclusion even when the box was already ticked and no signal fires.
// The mutual calls end because the second one passes false.
void frmSetup::HalfStep(bool v)
{
    tick(chkHalfStep, v);
    if (v)
        FullTorque(false);
}

bool frmSetup::FullTorque() const { return ticked(chkFullTorque); }

void frmSetup::FullTorque(bool v)
{
    tick(chkFullTorque, v);
    if (v)
        HalfStep(false);
}

bool frmSetup::CoilsOff() const { return ticked(chkCoilsOff); }

void frmSetup::CoilsOff(bool v) { tick(chkCoilsOff, v); }

// Maps a field to its line edit through member pointers, so one static table serves every
// instance. A new Field needs a row here and a larger array size: read and showReal use the result
// without a null test.
QLineEdit *frmSetup::fieldOf(setupfields::Field field) const
{
    using setupfields::Field;
    static const std::array<std::pair<Field, QLineEdit * frmSetup::*>, 12> Fields{{
        {Field::MaxStep, &frmSetup::MaxStepTF},
        {Field::StepTime, &frmSetup::StepTimeTF},
        {Field::phaseSelect, &frmSetup::phaseSelectTF},
        {Field::StepTimeOff, &frmSetup::StepTimeOffTF},
        {Field::FastModeDelay, &frmSetup::FastModeDelayTF},
        {Field::StepSize, &frmSetup::StepSizeTF},
        {Field::MaxInc, &frmSetup::MaxIncTF},
        {Field::TempCur, &frmSetup::TempCurTF},
        {Field::TempMax, &frmSetup::TempMaxTF},
        {Field::TempAvgCnt, &frmSetup::TempAvgCntTF},
        {Field::BacklashComp, &frmSetup::BacklashCompTF},
        {Field::TempSteps, &frmSetup::TempStepsTF},
    }};
    for (const auto &[f, member] : Fields)
        if (f == field)
            return this->*member;
    return nullptr;
}

// Applies the corrections in order, each of which may replace the text, show a message or do both.
// The text is replaced first, so the operator sees the corrected field behind the message. The
// returned value comes from the reading, not from the rewritten text.
double frmSetup::read(setupfields::Field f)
{
    QLineEdit *field = fieldOf(f);
    const setupfields::Reading reading = setupfields::read(f, field->text(), shownValue(field), m_state);
    for (const setupfields::Correction &c : reading.corrections) {
        if (c.fieldText)
            field->setText(*c.fieldText);
        if (!c.message.isEmpty())
            tell(c.message);
    }
    return reading.value;
}

// Compares text, so typing a value and then restoring the old text counts as unchanged. A field
// without an entry in m_shown counts as changed.
bool frmSetup::operatorChanged(const QLineEdit *field) const
{
    const auto it = m_shown.constFind(field);
    return it == m_shown.constEnd() || field->text() != it->text;
}

// The exact value behind an untouched text. If showReal wrote "2.5" and the operator types "3",
// the result is empty and the text decides; typing "2.5" again brings the recorded value back.
std::optional<double> frmSetup::shownValue(const QLineEdit *field) const
{
    if (operatorChanged(field))
        return std::nullopt;
    return m_shown.value(field).value;
}

// Text and value are recorded together, replacing any earlier entry, so the text can be recognised
// later and the value recovered without the formatting's loss.
void frmSetup::showReal(setupfields::Field f, double value)
{
    QLineEdit *field = fieldOf(f);
    const QString shown = setupfields::shownText(f, value);
    field->setText(shown);
    m_shown.insert(field, {shown, value});
}

// ---- behaviour -----------------------------------------------------------

void frmSetup::Load()
{
    SetTopMost(this, true);
    m_bAllowUnload = true;
    lblDriverInfo->setText(QStringLiteral("ZEPRA-Stepper") + QStringLiteral(" Version ") +
                           text::fromInt(KELTO_VERSION_MAJOR) + QLatin1Char('.') + text::fromInt(KELTO_VERSION_MINOR) +
                           QLatin1Char('.') + text::fromInt(KELTO_VERSION_PATCH));
    // Not just display: this also passes the check box states on to the hand box, the probe
    // display and the client-side compensation.
    UpdateSetupControls();
}

// Calls done() directly instead of reject(), which would run the Cancel handler and overwrite
// m_bResult.
void frmSetup::Unload()
{
    done(QDialog::Rejected);
    if (!m_bAllowUnload)
        return;
    // Unregisters the dialog only if it is the registered one, so another setup dialog's entry
    // survives.
    if (m_state.g_oSetup && m_state.g_oSetup->window() == this)
        m_state.g_oSetup = nullptr;
    // Deferred because this can run inside the dialog's own closeEvent.
    deleteLater();
}

// Derives the enabled states from the check boxes and mirrors them to the hand box, if there is
// one. Runs on Load and on each change of the boxes connected to it, so it must give the same
// result when repeated.
void frmSetup::UpdateSetupControls()
{
    MaxStepTF->setEnabled(!optType_1->isChecked());
    StepSizeTF->setEnabled(ticked(chkCanStepSize));
    // Disabled in both branches, so the operator cannot change it; its tick is set from code and
    // still selects the branch below.
    chkCanTemp->setEnabled(false);

    const QList<QWidget *> temperatureControls{chkCanTempComp, TempCurTF,      TempMaxTF,
                                               TempAvgCntTF,   BacklashCompTF, chkCentigrade,
                                               chkSynchronous, TempStepsTF,    chkBacklashDir};
    frmHandBoxT *handBox = handBoxOf(m_state);
    if (ticked(chkCanTemp)) {
        for (QWidget *w : temperatureControls)
            w->setEnabled(true);
        if (handBox) {
            handBox->AllowTempCompCB->setEnabled(true);
            frmHandBoxT::setCheckValue(handBox->TempCompCB, 1);
        }
        setProbeShown(m_state, true);
        // The hand box's allow box runs its own behaviour on the change, so
        // the client-side compensation follows this box before OK.
        const bool allow = ticked(chkCanTempComp);
        if (handBox)
            frmHandBoxT::setCheckValue(handBox->AllowTempCompCB, allow ? 1 : 0);
        // Called directly as well, since the hand box may be absent or its box may already hold
        // this value and emit nothing.
        setClientCompensation(m_state, allow);
        // Must follow the loop that enables everything. With the probe present and synchronous
        // unticked, seven of the nine controls stay enabled.
        if (!ticked(chkSynchronous)) {
            BacklashCompTF->setEnabled(false);
            chkBacklashDir->setEnabled(false);
        }
    } else {
        // Only the enabled state changes; ticks and texts are kept for when the controls are
        // enabled again.
        for (QWidget *w : temperatureControls)
            w->setEnabled(false);
        if (handBox) {
            handBox->AllowTempCompCB->setEnabled(false);
            frmHandBoxT::setCheckValue(handBox->TempCompCB, 0);
        }
        setProbeShown(m_state, false);
    }

    // A stored port without a list item leaves the list without a selection.
    if (m_state.g_oProfile) {
        // A stored "7" selects index 6; text that is no number, or a port outside 1 to 36, gives
        // -1.
        const auto port = text::toInt32(settings::readText(*m_state.g_oProfile, settings::ComPort));
        gPort->setCurrentIndex(port && *port >= 1 && *port <= PortCount ? *port - 1 : -1);
    }
}

void frmSetup::closeEvent(QCloseEvent *event)
{
    // The dialog never closes by itself: it hides, and goes away only when
    // unloading is allowed.  The result of the last OK or Cancel stands.
    event->ignore();
    Unload();
}

// QDialog calls this for the Escape key, which therefore acts as Cancel. No recursion:
// cmdCancelClick ends in done(), not reject().
void frmSetup::reject() { cmdCancelClick(); }

void frmSetup::tell(const QString &message)
{
    if (m_state.messages)
        m_state.messages->show(message);
}

void frmSetup::showTempUnit()
{
    if (m_state.g_oHandBox)
        m_state.g_oHandBox->showTemperatureUnit(ticked(chkCentigrade));
}

// The port map may have changed while the dialog was hidden (a start flag,
// another setup): show the path as it stands now, or OK would write an old
// one back.
void frmSetup::showEvent(QShowEvent *event)
{
    // Each showing starts undecided: only an OK given in it counts, so a
    // dialog closed after an OK of an earlier showing stores nothing.
    if (!event->spontaneous())
        m_bResult = false;
    // Must precede showPortPath: refilling the editable list empties its line edit, which
    // showPortPath then fills with the port's path.
    offerPresentDevices();
    showingFailure([this] { showPortPath(); });
    QDialog::showEvent(event);
}

// No selection (-1) gives port 0. Without a profile or a valid port, the path is emptied and the
// hint hidden.
void frmSetup::showPortPath()
{
    const int com = gPort->currentIndex() + 1;
    QString hint;
    if (!m_state.g_oProfile || !PortMap::validCom(com)) {
        PortPathTF->clear();
    } else {
        const PortMap map(*m_state.g_oProfile);
        PortPathTF->setText(map.devicePath(com));
        hint = m_devices.hintFor(map, com);
    }
    // The two-argument arg() substitutes in one pass, so a "%1" inside a path or hint is not
    // replaced again.
    PortHintL->setText(hint.isEmpty() ? QString()
                                      : QStringLiteral("%1 does not exist. %2.").arg(PortMap::defaultPath(com), hint));
    PortHintL->setVisible(!hint.isEmpty());
}

// The drop-down list is not refilled here; that happens the next time the dialog is shown.
void frmSetup::setSerialDevices(SerialDeviceList devices) { m_devices = std::move(devices); }

void frmSetup::offerPresentDevices()
{
    PortPathList->clear();
    PortPathList->addItems(m_devices.present());
    // No item stands selected: the field shows the port's own path.
    PortPathList->setCurrentIndex(-1);
}

// If storing the choice throws, the result stays unset and the dialog stays open.
void frmSetup::cmdOKClick()
{
    // Written as it stands, also when no port is selected (0).
    if (PortMap::storeChoice(*m_state.g_oProfile, gPort->currentIndex() + 1, PortPathTF->text()))
        showPortPath(); // an emptied path shows the default again
    // Set before done(), which ends the dialog and notifies listeners that may ask for Result() at
    // once.
    m_bResult = true;
    done(QDialog::Accepted);
}

void frmSetup::cmdCancelClick()
{
    m_bResult = false;
    done(QDialog::Rejected);
}

// A maximum that is no number leaves the position alone; the flow's
// validation tells the operator about the field.
void frmSetup::cmdResetPosClick() { resetPositionInSetup(m_state, !optType_1->isChecked(), MaxStepTF->text()); }

// Runs for changes made by code too, as it is connected to stateChanged.
void frmSetup::chkCentigradeClick()
{
    showTempUnit();
    emit readTemperatureRequested();
}

void frmSetup::picASCOMClick()
{
    // Without a profile there is no configured address to look up, so the built-in fallback is
    // used.
    const QString url = m_state.g_oProfile ? links::url(*m_state.g_oProfile, links::AscomUrl)
                                           : QString::fromLatin1(links::AscomUrl.fallback);
    OpenUrl(m_state, url);
}

} // namespace kelto
