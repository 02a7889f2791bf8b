// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;

namespace kelto {

struct DriverState;
class ClickablePicture;
class frmShowT;

// The hand box: the operator's control panel and the driver's main window.
// It shows state and records operator intent (which move button or paging
// key is held, values typed); device work is done by the poll cycle and the
// procedures it forwards to through its signals.
//
// Every control is a public member under the name the hand box's behaviour
// is described by, and its Qt object name is that same name ("Position0" for StoredPosition[0]).
class frmHandBoxT : public QWidget {
    Q_OBJECT
public:
    explicit frmHandBoxT(DriverState &state, QWidget *parent = nullptr);
    ~frmHandBoxT() override;

    // ---- left column ----
    ClickablePicture *imgLogo = nullptr;
    QLabel *PositionL = nullptr;
    QLabel *PositionTF = nullptr;
    QPushButton *cmdIn = nullptr;
    QPushButton *cmdOut = nullptr;
    QSlider *sldFocusRate = nullptr;
    QLabel *StepSizeL = nullptr;
    QLineEdit *ManStepSize = nullptr;
    QPushButton *ContIN = nullptr;
    QPushButton *ContOut = nullptr;
    QSlider *SliderSpeed = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *StepsSecond = nullptr;
    QPushButton *Halt = nullptr;
    QCheckBox *ManualConnect = nullptr;
    QLabel *TempL = nullptr;
    QLabel *TempTF = nullptr;
    QCheckBox *TempCompCB = nullptr;
    QLineEdit *Pointer_input = nullptr;
    QCheckBox *AllowTempCompCB = nullptr;
    QPushButton *cmdSetup = nullptr;
    QPushButton *cmdTraffic = nullptr;
    ClickablePicture *picASCOM = nullptr;
    QPushButton *cmdPositions = nullptr;
    QTimer *timer = nullptr;
    QCheckBox *FastMode = nullptr; // never visible

    // ---- stored-positions panel (slots 0 to 4) ----
    QLabel *Label7 = nullptr;
    std::array<QLabel *, 5> PositionLabel{};          // "Position0Label" ...
    std::array<QLineEdit *, 5> StoredPosition{};      // "Position0" ...
    std::array<QPushButton *, 5> SavePosition{};      // "SavePosition0" ...
    std::array<QPushButton *, 5> GotoPosition{};      // "GotoPosition0" ...
    std::array<QLineEdit *, 5> DescriptionPosition{}; // "DescriptionPosition0" ...

    // ---- internal temperature compensation panel ----
    QLabel *Label6 = nullptr;
    QLineEdit *Comp_Temp_Value = nullptr;
    QLineEdit *Comp_Move_Value = nullptr;
    QLineEdit *Comp_Backlash_Value = nullptr;
    QLineEdit *Comp_Timer_Value = nullptr;
    QCheckBox *CompOff = nullptr;
    QCheckBox *CompManual = nullptr;
    QCheckBox *CompAuto = nullptr;
    QPushButton *Prime_For_Manual = nullptr;
    QPushButton *Save_Temp_Comp = nullptr;
    QLineEdit *Comp_State_Value = nullptr;
    QLabel *Last_Comp_Temp = nullptr;

    // ---- properties ----
    // PositionTF shows the value in decimal.
    void Position(qint32 value);
    // The button code for this tick; reading consumes a one-shot press.
    qint16 ButtonState();
    // Nonzero while a move button or paging key is held.
    qint16 BtnState1() const;
    // Sets the manual step size through the entry box.
    void aManStepSize(qint32 value);
    // The stored-positions panel is open.
    bool AdvancedMode() const;
    void AdvancedMode(bool open);
    void aPosition0(const QString &text);
    // Shows a temperature in TempTF and hands it to the setup dialog.
    void temp(double value);
    // Check values 0 unticked, 1 ticked, 2 greyed.
    void TempComp(int checkValue);
    void AllowTempComp(int checkValue);
    void RefreshTempControls();

    // The window's Load and Unload handlers.
    void Load();
    void Unload();

    // A check box's value as the driver reads it: 0 unticked, 1 ticked, 2 greyed.
    static int checkValue(const QCheckBox *box);
    static void setCheckValue(QCheckBox *box, int value);

signals:
    // The operator clicked the connect box (the handler decides whether to link).
    void connectRequested();
    void setupRequested();
    void savePositionRequested(int slot);
    void gotoPositionRequested(int slot);
    // Unload has saved and closed everything: the process is to end.
    void unloaded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void connectBehaviour();
    // Runs an event handler's body; a failure is told to the operator.
    template <class F>
    void showingFailure(F &&body);

    void manStepSizeChange(const QString &text);
    void tempCompCBClick();
    void markChanged(QLineEdit *field);
    void showTraffic();
    void openMakerSites();
    QString makerSitesTip() const;
    void openAscomSite();
    bool moveButtonEvent(QObject *watched, QEvent *event);
    // Every move button and paging key let go.
    void releaseMoveControls();
    // The speed slider's Click and Change: the next tick sends the step time.
    void requestStepRate();
    void keyEvent(QKeyEvent *event);

    DriverState &m_state;

    std::int16_t m_iKeyState = 0;
    std::int16_t m_iButtonDown = 0;
    std::int16_t m_iButtonCode = 0;
    bool m_bNewPress = false;
    bool m_bAdvancedMode = false;
    bool m_unloaded = false;
    QWidget *m_heldButton = nullptr;      // the move button held down, if any
    QPointer<frmShowT> m_trafficWindow;   // the traffic window while it is open
    std::optional<double> m_tempPassedOn; // last temperature given to the setup dialog
};

} // namespace kelto
