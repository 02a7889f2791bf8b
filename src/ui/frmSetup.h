// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/SerialDeviceList.h"

#include <QDialog>
#include <QHash>

#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kelto {

struct DriverState;
class ClickablePicture;

namespace setupfields {
enum class Field;
}

// The setup dialog.  A passive form: the setup flows fill it through its
// properties, show it, and read the values back; each numeric read
// validates its field, tells the operator what is wrong, may put a
// corrective value into the field, and returns INVALID_ENTRY.
//
// Controls are public members under the names the dialog's behaviour is
// described by; members of control arrays are written Name_i in C++ and have the object name
// "Name(i)" (Label8_1 is "Label8(1)").
class frmSetup : public QDialog {
    Q_OBJECT
public:
    explicit frmSetup(DriverState &state, QWidget *parent = nullptr);
    ~frmSetup() override;

    // ---- basic part ----
    QLabel *Label8_1 = nullptr;
    QComboBox *gPort = nullptr;
    QComboBox *PortPathList = nullptr; // the devices present, offered for PortPathTF
    QLineEdit *PortPathTF = nullptr;   // device path of the selected COM port
    QLabel *PortHintL = nullptr;       // the devices present, when the port's default is missing
    QGroupBox *Frame1 = nullptr;
    QLabel *MaxStepL_0 = nullptr;
    QLineEdit *MaxStepTF = nullptr;
    QLabel *MaxIncL = nullptr;
    QLineEdit *MaxIncTF = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *FastModeDelayTF = nullptr;
    QLabel *stepTimeMS_1 = nullptr;
    QLineEdit *StepTimeTF = nullptr;
    QLabel *LptL_1 = nullptr;
    QLineEdit *StepTimeOffTF = nullptr;
    QLabel *StepSizeL = nullptr;
    QLineEdit *StepSizeTF = nullptr;
    QGroupBox *Frame2_0 = nullptr;
    QRadioButton *optType_0 = nullptr;
    QRadioButton *optType_1 = nullptr;
    QCheckBox *chkHalfStep = nullptr;
    QCheckBox *chkFullTorque = nullptr;
    QCheckBox *chkCoilsOff = nullptr;
    QLabel *Label8_0 = nullptr;
    QLineEdit *phaseSelectTF = nullptr;
    QCheckBox *chkReverse = nullptr;
    QPushButton *cmdResetPos = nullptr;
    ClickablePicture *picASCOM = nullptr;
    QCheckBox *chkAlwaysTop = nullptr;
    QPushButton *cmdAdvanced = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdOK = nullptr;

    // ---- advanced part ----
    QGroupBox *Frame3 = nullptr;
    QCheckBox *chkCanTemp = nullptr;
    QCheckBox *chkCanTempComp = nullptr;
    QCheckBox *chkCanStepSize = nullptr;
    QCheckBox *chkSynchronous = nullptr;
    QCheckBox *chkCanHalt = nullptr;
    QCheckBox *chkBacklashDir = nullptr;
    QGroupBox *Frame4_1 = nullptr;
    QLabel *TempCurL_0 = nullptr;
    QLineEdit *TempCurTF = nullptr;
    QLabel *TempMaxL_1 = nullptr;
    QLineEdit *TempMaxTF = nullptr;
    QLabel *TempStepsL_1 = nullptr;
    QLineEdit *TempStepsTF = nullptr;
    QCheckBox *chkCentigrade = nullptr;
    QLabel *TempMinL_1 = nullptr;
    QLineEdit *BacklashCompTF = nullptr;
    QLabel *TempPeriodL_0 = nullptr;
    QLineEdit *TempAvgCntTF = nullptr;
    QLabel *lblDriverInfo = nullptr;

    // ---- properties ----
    bool Result() const;
    void AllowUnload(bool allow);
    bool AdvancedMode() const;
    void AdvancedMode(bool advanced);

    qint32 MaxStep();
    void MaxStep(qint32 v);
    qint32 StepTime();
    void StepTime(qint32 v);
    qint32 phaseSelect();
    void phaseSelect(qint32 v);
    double StepTimeOff();
    void StepTimeOff(double v);
    double FastModeDelay();
    void FastModeDelay(double v);
    double StepSize();
    void StepSize(double v);
    qint32 MaxInc();
    void MaxInc(qint32 v);
    double TempCur();
    void TempCur(double v);
    double TempMax();
    void TempMax(double v);
    qint32 TempAvgCnt();
    void TempAvgCnt(qint32 v);
    qint32 BacklashComp();
    void BacklashComp(qint32 v);
    qint32 TempSteps();
    void TempSteps(qint32 v);

    bool Absolute() const;
    void Absolute(bool v);
    bool Synchronous() const;
    void Synchronous(bool v);
    bool Centigrade();
    void Centigrade(bool v);
    bool Reverse() const;
    void Reverse(bool v);
    bool HalfStep() const;
    void HalfStep(bool v);
    bool FullTorque() const;
    void FullTorque(bool v);
    bool CoilsOff() const;
    void CoilsOff(bool v);

    // For the fields of the real-valued properties: the text is no longer
    // the one the last property write put there.  The shown text may be
    // rounded; a read of a field left as it was gives the value written.
    bool operatorChanged(const QLineEdit *field) const;

    // The load handler (run once at start-up) and the real unload.
    void Load();
    void Unload();
    void UpdateSetupControls();

    // Where the dialog looks for the serial devices it offers (the system's
    // /dev unless told otherwise).
    void setSerialDevices(SerialDeviceList devices);

signals:
    // The Centigrade box was clicked: the temperature average restarts.
    void readTemperatureRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    // Escape is Cancel.
    void reject() override;
    void showEvent(QShowEvent *event) override;

private:
    void connectBehaviour();
    // Runs an event handler's body; a failure is told to the operator.
    template <class F>
    void showingFailure(F &&body);
    QLineEdit *fieldOf(setupfields::Field field) const;
    // Reads a numeric property's field by its rule: the value, or
    // INVALID_ENTRY after telling the operator what is wrong.
    double read(setupfields::Field field);
    void tell(const QString &message);
    void showReal(setupfields::Field field, double value);
    // The value the field's text was written for; none once the operator
    // has changed it.
    std::optional<double> shownValue(const QLineEdit *field) const;
    void showTempUnit();
    void showPortPath();
    void offerPresentDevices();
    void cmdOKClick();
    void cmdCancelClick();
    void cmdResetPosClick();
    void chkCentigradeClick();
    void picASCOMClick();

    DriverState &m_state;
    SerialDeviceList m_devices;
    bool m_bResult = false;
    bool m_bAllowUnload = false;
    bool m_bAdvancedMode = false;

    struct Shown {
        QString text;
        double value = 0;
    };
    QHash<const QLineEdit *, Shown> m_shown; // what the real-valued properties last wrote
};

} // namespace kelto
