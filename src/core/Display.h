// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QString>

#include <initializer_list>

namespace kelto {

// What the driver shows the operator and reads back from the operator's
// windows (the hand box, and the setup dialog while it is hidden): the one
// way the device, motion and client code reach the windows.  The windows'
// own Parts name most of these operations; each does the widget writes
// those Parts give, in their order.
class Display {
public:
    virtual ~Display() = default;

    // ---- readouts ----
    // The position in the hand box.
    virtual void Position(qint32 value) = 0;
    // The temperature in the hand box ("--.-" for the no-reading markers
    // and without a sensor), passed on to the setup dialog.
    virtual void temp(double value) = 0;
    // The unit beside it: "Temp (°C):" or "Temp (°F):".
    virtual void showTemperatureUnit(bool centigrade) = 0;
    // The setup dialog's temperature field alone.
    virtual void showSetupTemperature(double value) = 0;
    // The steps-per-second readout, for a step time of `stepTime` ms.
    virtual void showStepsPerSecond(qint32 stepTime) = 0;
    // The setup dialog's (hidden) step time field.
    virtual void showSetupStepTime(qint32 ms) = 0;
    // The maximum position as entered in the setup dialog (its validating
    // read).
    virtual qint32 setupMaxStep() = 0;

    // ---- the operator's move controls ----
    // The button code for this tick; reading consumes a one-shot press.
    virtual qint16 ButtonState() = 0;
    // Nonzero while a move button or a paging key is held.
    virtual qint16 BtnState1() const = 0;
    virtual qint32 speedSliderValue() const = 0;
    virtual void setSpeedSlider(qint32 value) = 0;
    // The manual step slider's reach (the largest increment).
    virtual void setStepSliderMaximum(qint32 value) = 0;
    virtual void setFastModeBox(bool ticked) = 0;
    // The In and Out buttons' step size, as the settings give it.
    virtual void showManualStep(qint32 steps) = 0;
    // A link is up: In, Out, CIn, COut, the step size box and both sliders.
    virtual void enableHandControls() = 0;
    // A client has let go: In, Out, CIn, COut, the step size box and the
    // step slider; the allow box and the mode boxes when asked.
    virtual void giveBackHandControls(bool allowBox, bool modeBoxes) = 0;

    // The motor runs (or a move is queued to run): the setup dialog, which
    // stops the cycle while it is up, cannot be opened meanwhile.
    virtual void showMotorRunning(bool running) = 0;

    // ---- the connect box ----
    virtual void setConnectBox(bool ticked, bool enabled) = 0;

    // ---- the device's model ----
    // A first model: the stored-position and compensation controls off,
    // "No Kelto2 " on the positions button.
    virtual void showFirstModel() = 0;
    // A second model: the positions button live, both sliders and the
    // Seconds/avg field enabled.
    virtual void showSecondModel() = 0;
    // The second model's controls (Save, Goto, the compensation panel
    // but Manual) on or off; the position fields stay display only.
    virtual void setPositionControls(bool enabled) = 0;
    virtual void setManualModeEnabled(bool enabled) = 0;
    virtual void showStoredPosition(int slot, const QString &text) = 0;
    // A stored position's description, as the operator keeps it.
    virtual void showDescription(int slot, const QString &text) = 0;

    // ---- the device's own compensation ----
    enum class CompField { DeltaT, Steps, Backlash, Seconds, State };
    virtual QString compText(CompField field) const = 0;
    virtual void showCompText(CompField field, const QString &text) = 0;
    // The field is enabled, as the panel's state leaves it.
    virtual bool compFieldEnabled(CompField field) const = 0;
    // Checks the mode box the device reported ("0", "1", "2"), running its
    // behaviour; false, and nothing checked, for any other text.
    virtual bool checkReportedMode(const QString &mode) = 0;
    // The mode the selector shows: 1 Manual, 2 Automatic, 0 Off.
    virtual int compModeChosen() const = 0;
    // The device's compensation is off (the Off box ticked).
    virtual bool deviceCompensationOff() const = 0;
    // The fields (and the mode boxes) match the device again: white.
    virtual void markCompSaved(std::initializer_list<CompField> fields) = 0;
    virtual void markCompModesSaved() = 0;
    virtual void showLastCompTemperature(const QString &text) = 0;

    // ---- the temperature sensor and client compensation boxes ----
    // Whether a sensor is attached, in the hand box and the setup dialog.
    virtual void showSensor(bool present) = 0;
    // The sensor box and the allow box by check value (0 unticked, 1
    // ticked, 2 greyed), each running its behaviour when it changes.
    virtual void TempComp(int checkValue) = 0;
    virtual void AllowTempComp(int checkValue) = 0;

    // ---- the hand box as a window ----
    // The place of the hand box in screen pixels, as a normal window (a
    // minimized one is restored first).
    virtual QPoint restoredPlace() = 0;
    // Out of the way while the setup dialog is up, and back after it.
    virtual void hideForSetup() = 0;
    virtual void showAfterSetup(bool onTop) = 0;
    // The hand box unloads: windows closed, settings saved, port closed.
    virtual void unload() = 0;
};

struct DriverState;

// The device's own compensation is off (no hand box: taken as off).
bool deviceCompensationOff(const DriverState &s);

} // namespace kelto
