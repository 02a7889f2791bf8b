#pragma once

#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>

class QTimer;

namespace kelto {

class Profile;
class SerialPort;
class Messages;
class Shell;
class frmHandBoxT;
class frmSetup;
class frmShowT;

inline const QString DriverId = QStringLiteral("ZEPRA_KELTO.Focuser");
inline const QString CapabilitiesSubkey = QStringLiteral("Capabilities");

// Hand-box button codes, produced by the hand box and consumed by the poll
// cycle and the relative moves.
enum ButtonCode : std::int32_t { BTN_NONE = 0, BTN_IN = 1, BTN_OUT = 2, BTN_CONT_IN = 3, BTN_CONT_OUT = 4 };

// What a setup-dialog property read returns for an unacceptable entry.
inline constexpr std::int32_t INVALID_ENTRY = -9999;

// The driver's shared state: every variable that more than one part of the
// driver reads or writes, by its original name.  One instance lives for the
// whole process; tests make a fresh one.  Prefixes give the type: g_b flag,
// g_l 32-bit integer, g_i 16-bit integer, g_d real, g_o object or window.
struct DriverState {
    // ---- platform objects and windows (not owned) ----
    Profile *g_oProfile = nullptr;
    SerialPort *g_oSerial = nullptr;
    frmHandBoxT *g_oHandBox = nullptr;
    QTimer *g_oPollTimer = nullptr;
    QPointer<frmShowT> g_oTrafficWindow; // none while the traffic window is closed
    frmSetup *g_oSetup = nullptr;         // the setup dialog, loaded once and kept
    Messages *messages = nullptr;         // operator message boxes
    Shell *shell = nullptr;               // the desktop's "open this address"
    bool noDisplay = false;               // no operator can see a window (offscreen platform)
    bool shuttingDown = false;            // the hand box is unloading: the process ends after the save

    // ---- start mode ----
    bool g_bStandalone = false;
    std::int16_t g_iObjCount = 0;

    // ---- settings (one per profile key) ----
    bool g_bAbsolute = false;
    bool g_bSynchronous = false;
    bool g_bCentigrade = false;
    bool g_bReverse = false;
    bool g_bHalfStep = false;
    bool g_bFullTorque = false;
    bool g_bCoilsOff = false;
    std::int32_t g_lMaxStep = 0;
    std::int32_t g_lManualStep = 0;
    std::int32_t g_lStepTime = 0;
    std::int32_t g_lPhaseSelect = 0;
    std::int32_t g_lStepTimeOff = 0;
    std::int32_t g_lFastModeDelay = 0;
    bool g_bFastMode = false;
    std::int32_t g_lPosition = 0;
    double g_dStepSize = 0;
    double g_dTemp = 0;
    std::int32_t g_lMaxInc = 0;
    bool g_bAlwaysOnTop = false;
    bool g_bAdvancedSetup = false;
    bool g_bCanTemp = false;
    bool g_bStepSizeAvail = false;
    bool g_bCanHalt = false;
    bool g_bBacklashDir = false;
    double g_dTempMax = 0;
    std::int32_t g_lTempAvgSize = 0;
    std::int32_t g_lBacklashComp = 0;
    std::int32_t g_lTempSteps = 0;
    std::int32_t g_lSGPMove2Delay = 0;

    // ---- copies of what was last sent to the device ----
    std::int32_t g_lStepTimeSent = 0;
    std::int32_t g_lPhaseSelectSent = 0;
    std::int32_t g_lStepTimeOffSent = 0;
    std::int32_t g_lFastModeDelaySent = 0;
    bool g_bCoilsOffSent = false;

    // ---- link, motion and poll state ----
    bool g_bLinked = false;
    bool g_bmoving = false;
    std::int32_t g_lLastMove = 0;
    std::int32_t g_lDirNow = 0;
    std::int32_t g_lDirLast = 0;
    std::int32_t g_lDirNew = 0;
    std::int32_t g_iButtonState = 0;
    std::int32_t g_lPendingTarget = 0;
    bool g_bPendingMove = false;
    std::int32_t g_lMoveDelayCount = 0;
    bool g_bClientMoving = false; // the halt request
    std::int16_t g_iPollCount = 0;

    // ---- temperature state ----
    bool g_bTempProbe = false;
    bool g_bTempComp = false;
    bool g_bAllowTempComp = false;
    std::array<double, 301> g_dTempSamples{};
    double g_dTempAvgSize = 0;
    std::int32_t g_lTempIndex = 0;
    double g_dTempAvg = 0;
    double g_dLastCompTemp = 0;

    // ---- work flags for the next poll tick ----
    bool g_bPushParams = false;
    bool g_bPushSetup = false;
    bool g_bPushRate = false;
    bool g_bPushInternalComp = false;
};

} // namespace kelto
