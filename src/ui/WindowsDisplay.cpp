// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WindowsDisplay.h"

#include "core/DesktopHelpers.h"
#include "core/DriverState.h"
#include "core/TextFormat.h"
#include "ui/PanelColours.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <initializer_list>

namespace kelto {

// Carries the driver's display calls to the controls of the hand box and, when there is one, the
// setup dialog. The hand box is held by reference and is also the QObject parent, so this object
// is deleted with it; the dialog is held by a guarded pointer that turns null when the dialog
// goes, and is tested before use. Many writes set off the hand box's own change handlers, which
// store settings or wake the poll cycle. The compensation calls share one lookup from CompField to
// edit field.
WindowsDisplay::WindowsDisplay(frmHandBoxT &handBox) : QObject(&handBox), m_hb(handBox) {}

void WindowsDisplay::setSetupDialog(frmSetup *setup) { m_setup = setup; }

frmSetup *WindowsDisplay::setupDialog() const { return m_setup; }

// Null when the state has no display or its display is of another class, so callers must test the
// result.
frmHandBoxT *handBoxOf(const DriverState &s)
{
    auto *display = dynamic_cast<WindowsDisplay *>(s.g_oHandBox);
    return display ? &display->handBox() : nullptr;
}

// Null also when the display exists but its dialog has not been set or has already been destroyed.
frmSetup *setupDialogOf(const DriverState &s)
{
    auto *display = dynamic_cast<WindowsDisplay *>(s.g_oHandBox);
    return display ? display->setupDialog() : nullptr;
}

void WindowsDisplay::Position(qint32 value) { m_hb.Position(value); }

// The hand box shows "--.-" for a marker value or a missing sensor, and passes a changed value on
// to the setup dialog.
void WindowsDisplay::temp(double value) { m_hb.temp(value); }

void WindowsDisplay::showTemperatureUnit(bool centigrade)
{
    m_hb.TempL->setText(centigrade ? QStringLiteral("Temp (°C):") : QStringLiteral("Temp (°F):"));
}

void WindowsDisplay::showSetupTemperature(double value)
{
    if (m_setup)
        m_setup->TempCur(value);
}

void WindowsDisplay::showStepsPerSecond(qint32 stepTime)
{
    m_hb.StepsSecond->setText(text::stepsPerSecondText(stepTime));
}

void WindowsDisplay::showSetupStepTime(qint32 ms)
{
    if (m_setup)
        m_setup->StepTime(ms);
}

// Without a dialog the answer is INVALID_ENTRY, which a caller must rule out before using the
// result as a limit.
qint32 WindowsDisplay::setupMaxStep() { return m_setup ? m_setup->MaxStep() : INVALID_ENTRY; }

// Reading uses up the press, so a second caller would steal moves. With no paging key down,
// holding In gives BTN_NONE, then BTN_IN, then BTN_NONE again.
qint16 WindowsDisplay::ButtonState() { return m_hb.ButtonState(); }

// Changes nothing, unlike ButtonState: 1 for a paging key, otherwise 2 while Out is held, 1 for
// the other move buttons and 0 for none.
qint16 WindowsDisplay::BtnState1() const { return m_hb.BtnState1(); }

qint32 WindowsDisplay::speedSliderValue() const { return m_hb.SliderSpeed->value(); }

// A changed value also fires the slider's handler, which requests a rate push and wakes the poll
// cycle.
void WindowsDisplay::setSpeedSlider(qint32 value) { m_hb.SliderSpeed->setValue(value); }

// A maximum below the present value pulls the slider down, and its handler then stores the new
// manual step: from 500, a maximum of 100 stores 100.
void WindowsDisplay::setStepSliderMaximum(qint32 value) { m_hb.sldFocusRate->setMaximum(value); }

void WindowsDisplay::setFastModeBox(bool ticked) { m_hb.FastMode->setChecked(ticked); }

void WindowsDisplay::showManualStep(qint32 steps) { m_hb.aManStepSize(steps); }

void WindowsDisplay::enableHandControls()
{
    for (QWidget *w : std::initializer_list<QWidget *>{m_hb.cmdIn, m_hb.cmdOut, m_hb.ContIN, m_hb.ContOut,
                                                       m_hb.ManStepSize, m_hb.sldFocusRate, m_hb.SliderSpeed})
        w->setEnabled(true);
}

// Unlike enableHandControls, this leaves the speed slider as it is.
void WindowsDisplay::giveBackHandControls(bool allowBox, bool modeBoxes)
{
    for (QWidget *w : std::initializer_list<QWidget *>{m_hb.cmdIn, m_hb.cmdOut, m_hb.ContIN, m_hb.ContOut,
                                                       m_hb.ManStepSize, m_hb.sldFocusRate})
        w->setEnabled(true);
    if (allowBox)
        m_hb.AllowTempCompCB->setEnabled(true);
    if (modeBoxes)
        for (QWidget *w : std::initializer_list<QWidget *>{m_hb.CompOff, m_hb.CompManual, m_hb.CompAuto})
            w->setEnabled(true);
}

void WindowsDisplay::showMotorRunning(bool running) { m_hb.cmdSetup->setEnabled(!running); }

// Ticking from code does not emit clicked, the signal that requests a connection, so this cannot
// start one.
void WindowsDisplay::setConnectBox(bool ticked, bool enabled)
{
    m_hb.ManualConnect->setChecked(ticked);
    m_hb.ManualConnect->setEnabled(enabled);
}

void WindowsDisplay::showFirstModel()
{
    m_hb.cmdPositions->setEnabled(false);
    m_hb.cmdPositions->setText(QStringLiteral("No Kelto2 "));
    for (int slot = 0; slot < 5; ++slot) {
        m_hb.StoredPosition[slot]->setEnabled(false);
        m_hb.DescriptionPosition[slot]->setEnabled(false);
        m_hb.GotoPosition[slot]->setEnabled(false);
        m_hb.SavePosition[slot]->setEnabled(false);
    }
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_hb.Comp_Temp_Value, m_hb.Comp_Move_Value, m_hb.Comp_Backlash_Value,
                                          m_hb.Comp_State_Value, m_hb.Save_Temp_Comp, m_hb.Comp_Timer_Value})
        w->setEnabled(false);
}

void WindowsDisplay::showSecondModel()
{
    m_hb.cmdPositions->setEnabled(true);
    m_hb.cmdPositions->setText(QStringLiteral("Position->"));
    m_hb.sldFocusRate->setEnabled(true);
    m_hb.SliderSpeed->setEnabled(true);
    // A first model connected earlier in this run turned it off; the
    // position controls that come back with the panel leave it out.
    m_hb.Comp_Timer_Value->setEnabled(true);
}

void WindowsDisplay::setPositionControls(bool enabled)
{
    for (int slot = 0; slot < 5; ++slot) {
        m_hb.SavePosition[slot]->setEnabled(enabled);
        m_hb.GotoPosition[slot]->setEnabled(enabled);
        // The stored position stays disabled whatever the argument: it displays a value and takes
        // no typing.
        m_hb.StoredPosition[slot]->setEnabled(false);
    }
    // CompManual is left out because setManualModeEnabled switches it separately.
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_hb.Save_Temp_Comp, m_hb.Prime_For_Manual, m_hb.Comp_Temp_Value,
                                          m_hb.Comp_Move_Value, m_hb.Comp_Backlash_Value, m_hb.CompOff, m_hb.CompAuto})
        w->setEnabled(enabled);
}

void WindowsDisplay::setManualModeEnabled(bool enabled) { m_hb.CompManual->setEnabled(enabled); }

// The slot indexes the array unchecked and must be 0 to 4.
void WindowsDisplay::showStoredPosition(int slot, const QString &text)
{
    if (slot == 0)
        m_hb.aPosition0(text);
    else
        m_hb.StoredPosition[slot]->setText(text);
}

// A changed text also runs the field's handler, which copies it to the driver state and, if there
// is a profile, writes it there.
void WindowsDisplay::showDescription(int slot, const QString &text) { m_hb.DescriptionPosition[slot]->setText(text); }

QLineEdit *WindowsDisplay::field(CompField f) const
{
    switch (f) {
    case CompField::DeltaT: return m_hb.Comp_Temp_Value;
    case CompField::Steps: return m_hb.Comp_Move_Value;
    case CompField::Backlash: return m_hb.Comp_Backlash_Value;
    case CompField::Seconds: return m_hb.Comp_Timer_Value;
    case CompField::State: return m_hb.Comp_State_Value;
    }
    // Reached only by a value outside the enumerators; callers use the result without a null test.
    return m_hb.Comp_State_Value;
}

QString WindowsDisplay::compText(CompField f) const { return field(f)->text(); }

// A changed text colours its field as changed, so markCompSaved has to come after this call, not
// before.
void WindowsDisplay::showCompText(CompField f, const QString &text) { field(f)->setText(text); }

bool WindowsDisplay::compFieldEnabled(CompField f) const { return field(f)->isEnabled(); }

bool WindowsDisplay::checkReportedMode(const QString &mode)
{
    // Only the exact texts "0", "1" and "2" match; anything else leaves the boxes alone and
    // returns false.
    QCheckBox *box = mode == QLatin1String("0")   ? m_hb.CompOff
                     : mode == QLatin1String("1") ? m_hb.CompManual
                     : mode == QLatin1String("2") ? m_hb.CompAuto
                                                  : nullptr;
    if (box)
        box->setChecked(true);
    return box != nullptr;
}

int WindowsDisplay::compModeChosen() const
{
    // Manual wins if both are ticked. 0 means neither is, which does not prove that CompOff is
    // ticked.
    return m_hb.CompManual->isChecked() ? 1 : m_hb.CompAuto->isChecked() ? 2 : 0;
}

bool WindowsDisplay::deviceCompensationOff() const { return m_hb.CompOff->checkState() == Qt::Checked; }

void WindowsDisplay::markCompSaved(std::initializer_list<CompField> fields)
{
    for (CompField f : fields)
        setFieldBackground(field(f), Qt::white);
}

void WindowsDisplay::markCompModesSaved()
{
    for (QCheckBox *b : {m_hb.CompOff, m_hb.CompManual, m_hb.CompAuto})
        setTextColour(b, Qt::white);
}

void WindowsDisplay::showLastCompTemperature(const QString &text) { m_hb.Last_Comp_Temp->setText(text); }

void WindowsDisplay::showSensor(bool present)
{
    if (m_setup) {
        m_setup->chkCanTemp->setChecked(present);
        m_setup->chkCanTemp->setEnabled(false);
    }
    // A change here runs the box's handler, which records the probe state and refreshes the
    // temperature controls.
    frmHandBoxT::setCheckValue(m_hb.TempCompCB, present ? 1 : 0);
}

void WindowsDisplay::TempComp(int checkValue) { m_hb.TempComp(checkValue); }

void WindowsDisplay::AllowTempComp(int checkValue) { m_hb.AllowTempComp(checkValue); }

QPoint WindowsDisplay::restoredPlace()
{
    // Shown and restored before reading, so the place is that of the normal window, not a
    // minimised one.
    m_hb.setVisible(true);
    m_hb.showNormal();
    return {m_hb.x(), m_hb.y()};
}

void WindowsDisplay::hideForSetup() { m_hb.hide(); }

void WindowsDisplay::showAfterSetup(bool onTop)
{
    SetTopMost(&m_hb, onTop);
    m_hb.show();
}

// Repeated calls are harmless: the hand box returns at once after its first unload.
void WindowsDisplay::unload() { m_hb.Unload(); }

} // namespace kelto
