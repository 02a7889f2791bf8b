// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SetupDialogForm.h"

#include "ui/frmSetup.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace kelto {

// Making the dialog the QObject parent ties the two lifetimes: destroying the dialog deletes this
// form, so the form has to be created with new and not owned elsewhere.
SetupDialogForm::SetupDialogForm(frmSetup &dialog) : QObject(&dialog), m_d(&dialog) {}

// A dialog that has gone reads as false, so the result can still be asked for after showModal() if
// the dialog was destroyed meanwhile.
bool SetupDialogForm::Result() const { return m_d && m_d->Result(); }
void SetupDialogForm::AllowUnload(bool allow)
{
    if (m_d)
        m_d->AllowUnload(allow);
}
bool SetupDialogForm::AdvancedMode() const { return m_d && m_d->AdvancedMode(); }
// From here down to Centigrade() the calls go straight through the pointer, so the dialog must
// still exist; exists() tells.
void SetupDialogForm::AdvancedMode(bool advanced) { m_d->AdvancedMode(advanced); }
qint32 SetupDialogForm::MaxStep() { return m_d->MaxStep(); }
void SetupDialogForm::MaxStep(qint32 v) { m_d->MaxStep(v); }
qint32 SetupDialogForm::StepTime() { return m_d->StepTime(); }
void SetupDialogForm::StepTime(qint32 v) { m_d->StepTime(v); }
qint32 SetupDialogForm::phaseSelect() { return m_d->phaseSelect(); }
void SetupDialogForm::phaseSelect(qint32 v) { m_d->phaseSelect(v); }
qint32 SetupDialogForm::MaxInc() { return m_d->MaxInc(); }
void SetupDialogForm::MaxInc(qint32 v) { m_d->MaxInc(v); }
qint32 SetupDialogForm::TempAvgCnt() { return m_d->TempAvgCnt(); }
void SetupDialogForm::TempAvgCnt(qint32 v) { m_d->TempAvgCnt(v); }
qint32 SetupDialogForm::BacklashComp() { return m_d->BacklashComp(); }
void SetupDialogForm::BacklashComp(qint32 v) { m_d->BacklashComp(v); }
qint32 SetupDialogForm::TempSteps() { return m_d->TempSteps(); }
void SetupDialogForm::TempSteps(qint32 v) { m_d->TempSteps(v); }
double SetupDialogForm::StepTimeOff() { return m_d->StepTimeOff(); }
void SetupDialogForm::StepTimeOff(double v) { m_d->StepTimeOff(v); }
double SetupDialogForm::FastModeDelay() { return m_d->FastModeDelay(); }
void SetupDialogForm::FastModeDelay(double v) { m_d->FastModeDelay(v); }
double SetupDialogForm::StepSize() { return m_d->StepSize(); }
void SetupDialogForm::StepSize(double v) { m_d->StepSize(v); }
double SetupDialogForm::TempCur() { return m_d->TempCur(); }
void SetupDialogForm::TempCur(double v) { m_d->TempCur(v); }
double SetupDialogForm::TempMax() { return m_d->TempMax(); }
void SetupDialogForm::TempMax(double v) { m_d->TempMax(v); }
bool SetupDialogForm::Absolute() const { return m_d->Absolute(); }
void SetupDialogForm::Absolute(bool v) { m_d->Absolute(v); }
bool SetupDialogForm::Synchronous() const { return m_d->Synchronous(); }
void SetupDialogForm::Synchronous(bool v) { m_d->Synchronous(v); }
bool SetupDialogForm::Reverse() const { return m_d->Reverse(); }
void SetupDialogForm::Reverse(bool v) { m_d->Reverse(v); }
bool SetupDialogForm::HalfStep() const { return m_d->HalfStep(); }
void SetupDialogForm::HalfStep(bool v) { m_d->HalfStep(v); }
bool SetupDialogForm::FullTorque() const { return m_d->FullTorque(); }
void SetupDialogForm::FullTorque(bool v) { m_d->FullTorque(v); }
bool SetupDialogForm::CoilsOff() const { return m_d->CoilsOff(); }
void SetupDialogForm::CoilsOff(bool v) { m_d->CoilsOff(v); }
bool SetupDialogForm::Centigrade() { return m_d->Centigrade(); }
void SetupDialogForm::Centigrade(bool v) { m_d->Centigrade(v); }

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// Box added without a case. A value that matches no case falls through to the AlwaysTop box. Needs
// a live dialog, and so do the three methods below that use it.
QCheckBox *SetupDialogForm::box(Box b) const
{
    switch (b) {
    case Box::AlwaysTop: return m_d->chkAlwaysTop;
    case Box::CanTempComp: return m_d->chkCanTempComp;
    case Box::CanTemp: return m_d->chkCanTemp;
    case Box::CanStepSize: return m_d->chkCanStepSize;
    case Box::CanHalt: return m_d->chkCanHalt;
    case Box::BacklashDir: return m_d->chkBacklashDir;
    }
    return m_d->chkAlwaysTop;
}

// A box counts as ticked only when it is checked; greyed is not ticked.
bool SetupDialogForm::ticked(Box b) const { return box(b)->checkState() == Qt::Checked; }

// setChecked() gives checked or unchecked, never the greyed state, so ticked() afterwards returns
// the same value as on.
void SetupDialogForm::setTicked(Box b, bool on) { box(b)->setChecked(on); }

void SetupDialogForm::setBoxEnabled(Box b, bool enabled) { box(b)->setEnabled(enabled); }

// Asks the dialog whether the operator changed the current temperature field, and answers false
// once the dialog is gone.
bool SetupDialogForm::temperatureTyped() const { return m_d && m_d->operatorChanged(m_d->TempCurTF); }

// exec() runs its own event loop and returns when the dialog closes, so other events, including
// calls to cancel(), are handled while the caller waits here.
void SetupDialogForm::showModal()
{
    if (m_d)
        m_d->exec();
}

// Clicking the button in code takes the same path as the operator's own Cancel. A hidden dialog is
// left alone, and Qt's click() does nothing while the button is disabled.
void SetupDialogForm::cancel()
{
    if (m_d && m_d->isVisible())
        m_d->cmdCancel->click();
}

bool SetupDialogForm::exists() const { return !m_d.isNull(); }

// Null once the dialog is gone, so a caller using it as a parent or for placement has to allow for
// that.
QWidget *SetupDialogForm::window() { return m_d; }

} // namespace kelto
