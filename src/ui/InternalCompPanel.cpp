// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/InternalCompPanel.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"
#include "core/Messages.h"
#include "core/PollTimer.h"
#include "device/InternalComp.h"
#include "device/PositionButtons.h"
#include "device/Temperature.h"
#include "ui/PanelColours.h"
#include "ui/WindowsDisplay.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace kelto {

// The hand box's controls must already exist here, and both references must outlive the panel. The
// boxes are connected through change signals, so setChecked() from code runs the handlers too; the
// handlers below rely on that or block it.
InternalCompPanel::InternalCompPanel(DriverState &s, frmHandBoxT &handBox, QObject *parent)
    : QObject(parent), m_s(s), m_hb(handBox)
{
    frmHandBoxT &hb = m_hb;
    connect(hb.CompOff, &QCheckBox::toggled, this, &InternalCompPanel::onCompOff);
    connect(hb.CompAuto, &QCheckBox::toggled, this, [this] { onDeviceMode(m_hb.CompAuto, "2"); });
    connect(hb.CompManual, &QCheckBox::toggled, this, [this] { onDeviceMode(m_hb.CompManual, "1"); });
    connect(hb.AllowTempCompCB, &QCheckBox::stateChanged, this, &InternalCompPanel::onAllowTempComp);
    connect(hb.Prime_For_Manual, &QPushButton::clicked, this, &InternalCompPanel::onPrime);
    connect(hb.Save_Temp_Comp, &QPushButton::clicked, this, [this] {
        // The flag is set before the wake-up, so the cycle it starts already finds the request.
        m_s.g_bPushInternalComp = true;
        wakePollCycle(m_s);
    });
}

void InternalCompPanel::setAllowBoxesEnabled(bool enabled)
{
    m_hb.AllowTempCompCB->setEnabled(enabled);
    if (frmSetup *dialog = setupDialogOf(m_s))
        dialog->chkCanTempComp->setEnabled(enabled);
}

void InternalCompPanel::onCompOff()
{
    // onDeviceMode() is unchecking Off on purpose. Without this return, the code below would check
    // Off again and undo the mode just chosen.
    if (m_bCompBusy)
        return;
    frmHandBoxT &hb = m_hb;
    setTextColour(hb.CompOff, ChangedColour);
    if (!hb.CompOff->isChecked()) {
        // Off cannot be unchecked by clicking it: checking it again runs
        // this behaviour once more.
        hb.CompOff->setChecked(true);
        // The setChecked() above has already run this handler again with Off checked, so going on
        // would do the work twice.
        return;
    }
    hb.Comp_State_Value->setText(QStringLiteral("0"));
    // If Manual or Automatic was on, unchecking it runs onDeviceMode(), which gives the allow
    // boxes back when g_bCanTemp is set. A box that was already unchecked sends no signal.
    hb.CompManual->setChecked(false);
    hb.CompAuto->setChecked(false);
}

// Manual and Automatic behave alike: a device mode and client-side
// compensation never run together.
void InternalCompPanel::onDeviceMode(QCheckBox *box, const char *stateText)
{
    frmHandBoxT &hb = m_hb;
    if (hb.AllowTempCompCB->isChecked() && box->isChecked()) {
        m_s.messages->show(QStringLiteral("ASCOM temp comp enabled, ignoring click"));
        // Unblocked, the uncheck would re-enter this method and take the branch for leaving a
        // mode, though none was entered.
        const QSignalBlocker quiet(box);
        box->setChecked(false);
        return;
    }
    if (m_bCompBusy)
        return;
    setTextColour(box, ChangedColour);
    QCheckBox *other = box == hb.CompAuto ? hb.CompManual : hb.CompAuto;
    if (box->isChecked()) {
        hb.Comp_State_Value->setText(QString::fromLatin1(stateText));
        // Clicking Automatic while Manual is on writes "2", then unchecks Manual. Without the
        // flag, Manual's handler would take that as leaving device compensation, write "0" and
        // check Off again.
        m_bCompBusy = true;
        hb.CompOff->setChecked(false);
        other->setChecked(false);
        m_bCompBusy = false;
        setAllowBoxesEnabled(false);
    } else {
        hb.Comp_State_Value->setText(QStringLiteral("0"));
        const bool manual = box == hb.CompManual;
        // When the uncheck came from onCompOff(), Off is already checked, so this sends no signal
        // and the calls end here. When the operator unticked the mode, it runs onCompOff().
        if (manual)
            hb.CompOff->setChecked(true);
        if (m_s.g_bCanTemp)
            setAllowBoxesEnabled(true);
        if (!manual)
            hb.CompOff->setChecked(true);
    }
}

void InternalCompPanel::refuseAllowBox(const QString &message)
{
    m_s.messages->show(message);
    {
        // The device mode is still on, so an unblocked uncheck would enter onAllowTempComp() again
        // and show the refusal twice.
        const QSignalBlocker quiet(m_hb.AllowTempCompCB);
        m_hb.AllowTempCompCB->setChecked(false);
    }
    if (frmSetup *dialog = setupDialogOf(m_s))
        dialog->chkCanTempComp->setChecked(false);
}

void InternalCompPanel::onAllowTempComp()
{
    frmHandBoxT &hb = m_hb;
    if (hb.CompAuto->isChecked()) {
        refuseAllowBox(QStringLiteral("Device Temp Comp set to Auto"));
        return;
    }
    if (hb.CompManual->isChecked()) {
        refuseAllowBox(QStringLiteral("Device Temp Comp set to Manual"));
        return;
    }
    const bool allowed = hb.AllowTempCompCB->isChecked();
    setClientCompensation(m_s, allowed);
    m_s.g_bAllowTempComp = allowed;
    // CompManual is left out on purpose. Allowing client compensation disables it with the rest,
    // but giving the panel back enables just these eight, so Manual has to be primed again first.
    QList<QWidget *> panel{hb.Save_Temp_Comp,      hb.Prime_For_Manual, hb.Comp_Temp_Value, hb.Comp_Move_Value,
                           hb.Comp_Backlash_Value, hb.Comp_Timer_Value, hb.CompOff,         hb.CompAuto};
    if (!allowed) {
        // Only a connected second model has a panel to give back.
        if (hb.cmdPositions->isEnabled()) {
            for (QWidget *w : panel)
                w->setEnabled(true);
            EnablePositionButtons(m_s);
        }
        if (frmSetup *dialog = setupDialogOf(m_s))
            dialog->chkCanTempComp->setChecked(false);
    } else {
        if (frmSetup *dialog = setupDialogOf(m_s))
            dialog->chkCanTempComp->setChecked(true);
        panel << hb.CompManual;
        for (QWidget *w : panel)
            w->setEnabled(false);
        DisablePositionButtons(m_s);
    }
    hb.RefreshTempControls();
    // The average restarts from a fresh reading, taken once the device has
    // settled; the click (or the client that switched the compensation) is
    // not held for it.
    try {
        requestFreshTemperature(m_s);
    } catch (const DriverError &) {
        // The reading has told the operator and closed the port.
    }
}

// Success makes Manual selectable but does not select it; the operator still has to tick the box.
void InternalCompPanel::onPrime()
{
    try {
        // A failed prime leaves Manual unselectable.
        if (primeForManual(m_s))
            m_hb.CompManual->setEnabled(true);
    } catch (const DriverError &) {
        // The port went with it; the operator has been told.
    }
}

} // namespace kelto
