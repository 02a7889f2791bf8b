// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Display.h"

#include <QObject>
#include <QPointer>

class QLineEdit;

namespace kelto {

struct DriverState;
class frmHandBoxT;
class frmSetup;

// The operator's windows as the rest of the driver sees them: each
// operation writes the hand box's (and the hidden setup dialog's) controls.
// It lives as long as the hand box it belongs to.
class WindowsDisplay : public QObject, public Display {
public:
    // The setup dialog comes later in start-up than the hand box; until it
    // is there, what would go to it goes nowhere.
    explicit WindowsDisplay(frmHandBoxT &handBox);
    void setSetupDialog(frmSetup *setup);

    frmHandBoxT &handBox() const { return m_hb; }
    frmSetup *setupDialog() const;

    void Position(qint32 value) override;
    void temp(double value) override;
    void showTemperatureUnit(bool centigrade) override;
    void showSetupTemperature(double value) override;
    void showStepsPerSecond(qint32 stepTime) override;
    void showSetupStepTime(qint32 ms) override;
    qint32 setupMaxStep() override;

    qint16 ButtonState() override;
    qint16 BtnState1() const override;
    qint32 speedSliderValue() const override;
    void setSpeedSlider(qint32 value) override;
    void setStepSliderMaximum(qint32 value) override;
    void setFastModeBox(bool ticked) override;
    void showManualStep(qint32 steps) override;
    void enableHandControls() override;
    void giveBackHandControls(bool allowBox, bool modeBoxes) override;

    void showMotorRunning(bool running) override;

    void setConnectBox(bool ticked, bool enabled) override;

    void showFirstModel() override;
    void showSecondModel() override;
    void setPositionControls(bool enabled) override;
    void setManualModeEnabled(bool enabled) override;
    void showStoredPosition(int slot, const QString &text) override;
    void showDescription(int slot, const QString &text) override;

    QString compText(CompField field) const override;
    void showCompText(CompField field, const QString &text) override;
    bool compFieldEnabled(CompField field) const override;
    bool checkReportedMode(const QString &mode) override;
    int compModeChosen() const override;
    bool deviceCompensationOff() const override;
    void markCompSaved(std::initializer_list<CompField> fields) override;
    void markCompModesSaved() override;
    void showLastCompTemperature(const QString &text) override;

    void showSensor(bool present) override;
    void TempComp(int checkValue) override;
    void AllowTempComp(int checkValue) override;

    QPoint restoredPlace() override;
    void hideForSetup() override;
    void showAfterSetup(bool onTop) override;
    void unload() override;

private:
    QLineEdit *field(CompField f) const;

    frmHandBoxT &m_hb;
    QPointer<frmSetup> m_setup;
};

// The windows behind a driver state's display; none before start-up has
// made them (or after they have gone).
frmHandBoxT *handBoxOf(const DriverState &s);
frmSetup *setupDialogOf(const DriverState &s);

} // namespace kelto
