// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/DriverError.h"
#include "core/HaltRequest.h"
#include "core/LogThrottle.h"
#include "core/TrafficLog.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QTimer;

namespace kelto {

class Profile;
class SerialPort;
class Messages;
class Shell;
class Display;
class SetupForm;
class TrafficLog;
class NightHistory;
class StateBoard;

inline const QString DriverId = QStringLiteral("ZEPRA_KELTO.Focuser");
inline const QString CapabilitiesSubkey = QStringLiteral("Capabilities");

// Hand-box button codes, produced by the hand box and consumed by the poll
// cycle and the relative moves.
enum ButtonCode : std::int32_t { BTN_NONE = 0, BTN_IN = 1, BTN_OUT = 2, BTN_CONT_IN = 3, BTN_CONT_OUT = 4 };

// What a setup-dialog property read returns for an unacceptable entry.
inline constexpr std::int32_t INVALID_ENTRY = -9999;

// The driver's shared state, in groups; each group says which part of the
// driver writes it.  The variables keep the names the driver's behaviour is
// described by (prefixes give the type: g_b flag, g_l 32-bit integer, g_i
// 16-bit integer, g_d real, g_o object or window); the fields that several
// parts change are changed through the operations named beside them
// (core/WorkRequests.h, core/FocuserReadings.h).  One instance lives for
// the whole process; tests make a fresh one.

// Platform services and the windows' seams, made by start-up (app/) and
// not owned here.
struct Services {
    Profile *g_oProfile = nullptr;
    SerialPort *g_oSerial = nullptr;
    Display *g_oHandBox = nullptr; // the hand box, and what the device side shows through it
    QTimer *g_oPollTimer = nullptr;
    TrafficLog *g_oTrafficWindow = nullptr; // the traffic window's log; none while it is closed
    SetupForm *g_oSetup = nullptr;          // the setup dialog, loaded once and kept
    Messages *messages = nullptr;           // operator message boxes
    Shell *shell = nullptr;                 // the desktop's "open this address"
    NightHistory *history = nullptr;        // the night's position and temperature; none kept without one
    StateBoard *board = nullptr;            // what the client threads read; none without network clients
    bool noDisplay = false;                 // no operator can see a window (offscreen platform)
    bool shuttingDown = false;              // the driver is ending: the process ends after the save
};

// How the process was started, and its client objects (start-up, ascom/).
struct StartMode {
    bool g_bStandalone = false;
    std::int16_t g_iObjCount = 0;
    // The hand box's place in screen pixels as start-up took it from the
    // stored Left and Top (after moving an edge off the screen to 100).
    std::int32_t loadedLeft = 0;
    std::int32_t loadedTop = 0;
};

// One variable per stored setting: loaded and edited by the settings code
// and the setup flows (core/); the step size and fast mode also by the hand
// box, the step time by the pushes (device/).  g_lPosition through
// setPosition().
struct Settings {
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
};

// What was last sent to the device (device/ and the cycle's change
// detection in motion/): a copy that differs from its setting still has to
// be sent.
struct SentCopies {
    std::int32_t g_lStepTimeSent = 0;
    std::int32_t g_lPhaseSelectSent = 0;
    std::int32_t g_lStepTimeOffSent = 0;
    std::int32_t g_lFastModeDelaySent = 0;
    bool g_bCoilsOffSent = false;
};

// The link to the device and the clients connected to it (device/ for the
// link, ascom/ for the clients).
struct LinkState {
    bool g_bLinked = false; // true while at least one client is connected
    // Each client object holds its own connected flag, valid for the link
    // it was set on: a failure that closes the port starts a new epoch,
    // which disconnects every client at once.
    int linkEpoch = 1;
    int connectedClients = 0;
    // A connect is running (its pauses serve other calls): a second one
    // must not start a handshake in the middle of it.  Clients' connects
    // asked for meanwhile wait here for its outcome (core/ConnectWaiters.h).
    bool connecting = false;
    std::vector<std::function<void(const std::optional<DriverError> &)>> connectWaiters;
    // The connect found the second model (stored positions, its own
    // compensation); false for the first model.
    bool secondModel = false;
};

// The second model's stored positions as the hand box shows them, read from
// the device (device/), and the operator's descriptions of them (core/, and
// the hand box where the operator edits them): what clients are shown.
struct StoredPositionTexts {
    std::array<QString, 5> storedPositions;
    std::array<QString, 5> storedDescriptions;
};

// Motion of the motor that no move of the driver follows to its end: what
// the driver sent (a hand-box move, a go-to, the motor still running after
// a move command), from the command until the device reports idle, and what
// it only saw (the device's own compensation), from the read that showed it.
enum class WatchedMotion { None, Sent, Seen };

// The poll cycle and the moves (motion/).  The motion fields change through
// core/MotorMotion.h.
struct MotionState {
    bool g_bmoving = false; // the tick's own busy flag
    std::int32_t g_lLastMove = 0;
    std::int32_t g_lDirNow = 0;
    std::int32_t g_lDirLast = 0;
    std::int32_t g_lDirNew = 0;
    std::int32_t g_iButtonState = 0;
    std::int32_t g_lMoveDelayCount = 0;
    std::int16_t g_iPollCount = 0;
    // A client move or a compensation move is being carried out: from its
    // start until the device reports idle.  What IsMoving reports besides
    // the queue and the spacing countdown (g_bmoving is set during every
    // tick whether anything moves or not).
    bool motionUnderWay = false;
    WatchedMotion watchedMotion = WatchedMotion::None;
    // Direction and step mode of the motion under way (of the last move
    // command sent, or the way the device was seen going), for a halt that
    // finds the motor still running.
    bool lastMoveDirection = true;
    int lastMoveMode = 0;
    // Where that motion ends, when the driver knows: a stop never carries
    // the focuser past it.
    std::optional<qint32> motionTarget;
    // The position the device last reported on this link (none yet after a
    // connect): a later reading that differs from it while nothing is known
    // to move is the device moving by itself.
    std::optional<qint32> lastReadPosition;
    // When it was read (monotonic ms), and the fastest pace the motor was
    // seen to keep between two reads of the move under way (ms a step; 0
    // while none is known): how far the motor may have got since, for a
    // stop judged between two reads.
    qint64 lastReadAtMs = 0;
    double fastestMsPerStep = 0;
    // A tick is running (its pauses serve other work).
    bool tickUnderWay = false;
    // Starts of the cycle's timer (core/PollTimer.h): one from outside the
    // tick begins the cycle's beat afresh.
    unsigned pollTimerStarts = 0;
    // Ticks are held while a client's device operation runs outside one.
    int ticksHeld = 0;
};

// What the windows and the clients ask of the next tick (set by ui/,
// ascom/ and the setup flows, served by motion/).  The queued move and the
// halt request go through queueMove(), cancelQueuedMove(), requestHalt()
// and takeHaltRequest(); a client's halt is asked for at once, from the
// thread that serves the client, by the gateway.
struct WorkRequests {
    bool g_bPushParams = false;
    bool g_bPushSetup = false;
    bool g_bPushRate = false;
    bool g_bPushInternalComp = false;
    bool g_bPendingMove = false;
    std::int32_t g_lPendingTarget = 0;
    // The queued move is a go-to to this stored position of the second
    // model (0 to 4), not a move to g_lPendingTarget; -1 for none.
    int pendingStoredSlot = -1;
    HaltRequest g_bClientMoving; // the halt request
    // The arrival number of the client's call running now (0 for none): a
    // halt that arrived after it overtakes what it asks for.
    std::uint64_t callArrival = 0;
    // The setup under way moved the position with Reset Position: its push
    // writes the position into the device's counter.  Otherwise the counter
    // stays as the device keeps it.
    bool positionResetInSetup = false;
};

// The sensor, the averaged temperature and the client-side compensation
// (device/ reads it, ascom/ compensates).  The probe through
// setSensorPresent() and setProbeShown(), the client compensation switch
// through setClientCompensation(), the last compensation temperature
// through compensateFrom().
struct TemperatureState {
    bool g_bTempProbe = false;
    bool g_bTempComp = false;
    bool g_bAllowTempComp = false;
    std::array<double, 301> g_dTempSamples{};
    double g_dTempAvgSize = 0;
    std::int32_t g_lTempIndex = 0;
    double g_dTempAvg = 0;
    double g_dLastCompTemp = 0;
    // A fresh average was asked for (the operator or a client switched the
    // compensation): it is read once the device has settled, at this time
    // of the monotonic clock (ms), by the poll cycle.  Until then the old
    // average stands and no compensation step runs.
    bool freshTemperaturePending = false;
    qint64 freshTemperatureDueMs = 0;
    // Readings that did not convert or lay outside the sensor's range, in a
    // row; the first of a run is reported, the third counts as a lost sensor.
    int invalidTemperatureReadings = 0;
    // g_dTempAvg is an average of readings; false while it holds a marker
    // or samples taken with the port closed.  Written with the average
    // (device/Temperature.h), never apart from it.
    bool tempAvgIsReading = false;
    // Samples taken with the port closed are in the ring: no block average
    // over it is a reading until a fresh reading fills the ring again.
    bool tempRingHoldsNoReading = false;
    // The last average of this link that was a reading, in degrees Celsius
    // to 0.01, as clients read it; none before the first.
    std::optional<double> lastReadingC;
    // A compensation step beyond the limits has been reported; cleared when
    // a step is made again.
    bool compensationLimitTold = false;
    // The device did not answer the last-compensation temperature read on
    // this link; it is not asked again until the next connect.
    bool compTemperatureUnanswered = false;
};

// Who sets the driver up at this moment (the setup flows of core/): one
// setup at a time, the dialog's (up, or its values being taken) or the
// setup page's.
enum class SetupHolder { None, Dialog, Page };
struct SetupState {
    SetupHolder setupHolder = SetupHolder::None;
};

// Notices the operator has been given once and is not given again.
struct Notices {
    // A settings write made while running failed; the next one that
    // reaches the file clears it.
    bool settingsUnwritableTold = false;
    // The log's lines of such writes: the position is saved about once a
    // second.
    LogThrottle settingsLog;
};

// The traffic log's lines of reads answered on the threads that serve
// clients, on their way to the driver's thread (core/TrafficLog.h).
struct ClientTraffic {
    traffic::HandedOverNotes handedOverNotes;
};

// clang-format off
struct DriverState : Services, StartMode, Settings, SentCopies, LinkState, StoredPositionTexts, MotionState,
                     WorkRequests, TemperatureState, SetupState, Notices, ClientTraffic {};
// clang-format on

} // namespace kelto
