// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

class QWidget;

namespace kelto {

// The setup dialog as the setup flows use it: filled through its
// properties, shown until the operator leaves it, read back through the
// same properties.  Each numeric read validates its field (telling the
// operator what is wrong, perhaps correcting the field) and returns
// INVALID_ENTRY for an entry it cannot take.
class SetupForm {
public:
    virtual ~SetupForm() = default;

    virtual bool Result() const = 0;
    virtual void AllowUnload(bool allow) = 0;
    virtual bool AdvancedMode() const = 0;
    virtual void AdvancedMode(bool advanced) = 0;

    virtual qint32 MaxStep() = 0;
    virtual void MaxStep(qint32 v) = 0;
    virtual qint32 StepTime() = 0;
    virtual void StepTime(qint32 v) = 0;
    virtual qint32 phaseSelect() = 0;
    virtual void phaseSelect(qint32 v) = 0;
    virtual double StepTimeOff() = 0;
    virtual void StepTimeOff(double v) = 0;
    virtual double FastModeDelay() = 0;
    virtual void FastModeDelay(double v) = 0;
    virtual double StepSize() = 0;
    virtual void StepSize(double v) = 0;
    virtual qint32 MaxInc() = 0;
    virtual void MaxInc(qint32 v) = 0;
    virtual double TempCur() = 0;
    virtual void TempCur(double v) = 0;
    virtual double TempMax() = 0;
    virtual void TempMax(double v) = 0;
    virtual qint32 TempAvgCnt() = 0;
    virtual void TempAvgCnt(qint32 v) = 0;
    virtual qint32 BacklashComp() = 0;
    virtual void BacklashComp(qint32 v) = 0;
    virtual qint32 TempSteps() = 0;
    virtual void TempSteps(qint32 v) = 0;

    virtual bool Absolute() const = 0;
    virtual void Absolute(bool v) = 0;
    virtual bool Synchronous() const = 0;
    virtual void Synchronous(bool v) = 0;
    virtual bool Centigrade() = 0;
    virtual void Centigrade(bool v) = 0;
    virtual bool Reverse() const = 0;
    virtual void Reverse(bool v) = 0;
    virtual bool HalfStep() const = 0;
    virtual void HalfStep(bool v) = 0;
    virtual bool FullTorque() const = 0;
    virtual void FullTorque(bool v) = 0;
    virtual bool CoilsOff() const = 0;
    virtual void CoilsOff(bool v) = 0;

    // The check boxes the flows fill and read themselves.
    enum class Box { AlwaysTop, CanTempComp, CanTemp, CanStepSize, CanHalt, BacklashDir };
    virtual bool ticked(Box box) const = 0;
    virtual void setTicked(Box box, bool ticked) = 0;
    virtual void setBoxEnabled(Box box, bool enabled) = 0;

    // The operator typed a temperature of their own (the field no longer
    // holds the reading the flow put there).
    virtual bool temperatureTyped() const = 0;

    // Shows the dialog modally until it hides itself; events (client calls
    // among them) are served meanwhile.  The dialog, and this form with it,
    // may have gone by the time it returns (the driver is shutting down):
    // ask the driver state, not this form.
    virtual void showModal() = 0;
    // The dialog, if it is up, is left as by Cancel.
    virtual void cancel() = 0;
    // The dialog is still there.
    virtual bool exists() const = 0;
    // The window itself, for the stay-on-top layer and the messages that
    // belong to it; null once it has gone.
    virtual QWidget *window() = 0;
};

} // namespace kelto
