// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Startup.h"

#include "app/OperatorActions.h"
#include "ascom/TempComp.h"
#include "core/BufferedProfile.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"
#include "core/PollTimer.h"
#include "core/Profile.h"
#include "core/RefreshHandBox.h"
#include "core/SettingValues.h"
#include "core/SettingsLoad.h"
#include "core/SettingsMigration.h"
#include "device/PositionButtons.h"
#include "device/Temperature.h"
#include "motion/PollCycle.h"
#include "ui/SetupDialogForm.h"
#include "ui/WindowsDisplay.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"

#include <QCheckBox>
#include <QDebug>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>

#include <algorithm>

namespace kelto {

namespace {

void disableMoveButtons(frmHandBoxT &hb)
{
    for (QPushButton *b : {hb.cmdIn, hb.cmdOut, hb.ContIN, hb.ContOut})
        b->setEnabled(false);
}

void applyManualStepAndFastMode(frmHandBoxT &hb, const DriverState &s)
{
    hb.aManStepSize(s.g_lManualStep);
    hb.FastMode->setChecked(s.g_bFastMode);
}

void registerMigrateAndLoad(DriverState &s, const StartupServices &services)
{
    Profile &p = *s.g_oProfile;
    p.SetDeviceType(QStringLiteral("Focuser"));
    s.g_bStandalone = services.standalone;
    s.g_iObjCount = 0;
    s.g_oSerial = services.serial;

    s.g_bLinked = s.g_bmoving = false;
    setProbeShown(s, false);
    setClientCompensation(s, false);
    s.g_bPushParams = s.g_bPushSetup = s.g_bPendingMove = s.g_bPushRate = false;
    s.g_lMoveDelayCount = s.g_lLastMove = 0;
    s.g_iPollCount = 0;

    p.Register(DriverId, QStringLiteral("ZEPRA KELTO STEPPER Focuser Controller"));
    settings::runMainLadder(p);
    settings::mainLoad(s);
}

// A place on a screen that is no longer there (a monitor unplugged, a
// smaller display) would leave the hand box where nobody can reach it: it
// is pulled into the primary screen's free area, for this run only.
void pullOntoScreen(QWidget &window)
{
    const QRect place(window.pos(), window.size());
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (std::any_of(screens.begin(), screens.end(),
                    [&place](const QScreen *screen) { return screen->availableGeometry().intersects(place); }))
        return;
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    const QRect area = primary->availableGeometry();
    window.move(std::clamp(place.x(), area.left(), std::max(area.left(), area.right() + 1 - place.width())),
                std::clamp(place.y(), area.top(), std::max(area.top(), area.bottom() + 1 - place.height())));
}

// The window's edge at the stored pixel, moved to 100 when it would lie off
// the screen to the left or top (and the corrected place stored).
void placeHandBox(frmHandBoxT &hb, DriverState &s)
{
    Profile &p = *s.g_oProfile;
    hb.move(settings::readInt(p, settings::Left), settings::readInt(p, settings::Top));
    if (hb.x() < 0) {
        hb.move(100, hb.y());
        settings::writeInt(p, settings::Left, hb.x());
    }
    if (hb.y() < 0) {
        hb.move(hb.x(), 100);
        settings::writeInt(p, settings::Top, hb.y());
    }
    s.loadedLeft = hb.x();
    s.loadedTop = hb.y();
    pullOntoScreen(hb);
}

void startUp(DriverState &s, const StartupServices &services, StartupWindows &made)
{
    auto *handBox = new frmHandBoxT(s);
    made.handBox = handBox;
    auto *display = new WindowsDisplay(*handBox);
    s.g_oHandBox = display;
    s.g_oPollTimer = handBox->timer;
    new PollCycle(s, TempCompStep, handBox);
    registerMigrateAndLoad(s, services);

    frmHandBoxT &hb = *handBox;
    hb.Load();
    settings::loadDescriptions(s, settings::EnterDescription);
    display->showStepsPerSecond(s.g_lStepTime);
    hb.SliderSpeed->setValue(s.g_lStepTime);
    settings::loadSGPMove2Delay(s);
    DisablePositionButtons(s);

    auto *dialog = new frmSetup(s);
    made.setupDialog = dialog;
    display->setSetupDialog(dialog);
    s.g_oSetup = new SetupDialogForm(*dialog);
    dialog->Load();

    applyManualStepAndFastMode(hb, s);
    setClientCompensation(s, s.g_bAllowTempComp);
    hb.AllowTempCompCB->setChecked(s.g_bAllowTempComp);
    disableMoveButtons(hb);
    hb.Pointer_input->setText(QStringLiteral("H"));
    RefreshHandBox(s);
    placeHandBox(hb, s);

    s.g_lTempIndex = 1;
    s.g_dTempAvgSize = s.g_lTempAvgSize;
    s.g_dTempAvg = 0;
    ReadTemperature(s);

    if (s.g_bStandalone)
        hb.showNormal();
    else
        hb.showMinimized();

    // The refresh above enables the move buttons while no device is linked;
    // they stay off until a device is.
    disableMoveButtons(hb);
    applyManualStepAndFastMode(hb, s);
    s.g_oPollTimer->setInterval(PollIntervalMs);
    dialog->MaxStep(s.g_lMaxStep);
    connectOperatorActions(s, hb, *dialog);
}

} // namespace

StartupWindows Main(DriverState &s, const StartupServices &services)
{
    s.messages = services.messages;
    s.shell = services.shell;

    // Everything start-up writes (registration, the version ladder, the load
    // rules, the repairs, the placement) goes to a buffer and reaches the
    // store in one write at the end: a stored value that does not convert
    // stops start-up with the store as it was, and a start cut short at any
    // moment leaves the old file or the complete new one.
    BufferedProfile buffered(*services.profile);
    s.g_oProfile = &buffered;
    StartupWindows windows;
    try {
        startUp(s, services, windows);
        s.g_oProfile = services.profile;
        buffered.commit();
    } catch (...) {
        s.g_oProfile = services.profile;
        if (windows.handBox)
            windows.handBox->hide();
        throw;
    }
    return windows;
}

} // namespace kelto
