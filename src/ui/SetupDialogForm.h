// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/SetupForm.h"

#include <QObject>
#include <QPointer>

// A forward declaration is enough, since this header just returns a pointer to the box.
class QCheckBox;

namespace kelto {

class frmSetup;

// The setup dialog behind the form the setup flows use; it goes with the
// dialog.
class SetupDialogForm : public QObject, public SetupForm {
public:
    // Takes a reference because a form cannot start without a dialog; it can still lose it later.
    explicit SetupDialogForm(frmSetup &dialog);

    // Null after the dialog has been destroyed.
    frmSetup *dialog() const { return m_d; }

    bool Result() const override;
    void AllowUnload(bool allow) override;
    bool AdvancedMode() const override;
    // Reader and writer share a name and differ by the argument. The override marks make a change
    // in SetupForm's signatures fail to compile here instead of quietly adding an overload.
    void AdvancedMode(bool advanced) override;
    qint32 MaxStep() override;
    void MaxStep(qint32 v) override;
    qint32 StepTime() override;
    void StepTime(qint32 v) override;
    qint32 phaseSelect() override;
    void phaseSelect(qint32 v) override;
    qint32 MaxInc() override;
    void MaxInc(qint32 v) override;
    qint32 TempAvgCnt() override;
    void TempAvgCnt(qint32 v) override;
    qint32 BacklashComp() override;
    void BacklashComp(qint32 v) override;
    qint32 TempSteps() override;
    void TempSteps(qint32 v) override;
    double StepTimeOff() override;
    void StepTimeOff(double v) override;
    double FastModeDelay() override;
    void FastModeDelay(double v) override;
    double StepSize() override;
    void StepSize(double v) override;
    double TempCur() override;
    void TempCur(double v) override;
    double TempMax() override;
    void TempMax(double v) override;
    bool Absolute() const override;
    void Absolute(bool v) override;
    bool Synchronous() const override;
    void Synchronous(bool v) override;
    bool Reverse() const override;
    void Reverse(bool v) override;
    bool HalfStep() const override;
    void HalfStep(bool v) override;
    bool FullTorque() const override;
    void FullTorque(bool v) override;
    bool CoilsOff() const override;
    void CoilsOff(bool v) override;
    // Not const, unlike the other bool readers; override requires the same constness as SetupForm
    // declares.
    bool Centigrade() override;
    void Centigrade(bool v) override;

    bool ticked(Box box) const override;
    void setTicked(Box box, bool ticked) override;
    void setBoxEnabled(Box box, bool enabled) override;
    bool temperatureTyped() const override;
    void showModal() override;
    void cancel() override;
    bool exists() const override;
    QWidget *window() override;

private:
    // In the source file the parameters are called b, because one called box would hide this
    // method.
    QCheckBox *box(Box b) const;

    // QPointer turns null by itself when the dialog is destroyed, which is what exists() and the
    // guarded methods test; a plain pointer would be left dangling.
    QPointer<frmSetup> m_d;
};

} // namespace kelto
