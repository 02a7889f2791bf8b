// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SetupChanges.h"

#include "core/Display.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"
#include "core/Profile.h"
#include "core/RefreshHandBox.h"
#include "core/SettingValues.h"
#include "core/SettingsLoad.h"
#include "core/SettingsMigration.h"
#include "core/SetupForm.h"

namespace kelto {

namespace st = settings;

// Changes a running driver's settings in two ways: turning the motor's direction around through
// its phase order, and taking the stored settings in again. Both end in the shared DriverState.
// The first touches the state and the profile only when the phase really changes. The second fills
// a separate state and copies it over once the loads have returned, then brings the windows into
// line.
bool motionReversed(qint32 phaseSelect) { return phaseSelect >= 3; }

// Phase 1 with `reversed` true gives 4, and 4 with false gives 1 again. A phase already on the
// wanted side comes back unchanged, so asking twice does not add 3 twice.
qint32 phaseFor(qint32 phaseSelect, bool reversed)
{
    if (motionReversed(phaseSelect) == reversed)
        return phaseSelect;
    return reversed ? phaseSelect + 3 : phaseSelect - 3;
}

void reverseMotion(DriverState &s, bool reversed)
{
    const qint32 phase = phaseFor(s.g_lPhaseSelect, reversed);
    if (phase == s.g_lPhaseSelect)
        return;
    s.g_lPhaseSelect = phase;
    st::writeInt(*s.g_oProfile, st::phaseSelect, phase);
}

void reloadSettings(DriverState &s)
{
    Profile &p = *s.g_oProfile;
    p.reread();
    st::runMainLadder(p);
    // Loaded aside first: a value that does not convert leaves the
    // driver's settings whole.
    DriverState loaded;
    // Starts from the present settings, so a member the loads do not set keeps its value when
    // copied back.
    static_cast<Settings &>(loaded) = s;
    loaded.g_oProfile = &p;
    st::mainLoad(loaded);
    st::loadSGPMove2Delay(loaded);
    static_cast<Settings &>(s) = loaded;
    static_cast<SentCopies &>(s) = loaded;
    setClientCompensation(s, loaded.g_bAllowTempComp);
    s.g_bAllowTempComp = loaded.g_bAllowTempComp;

    Display &hb = *s.g_oHandBox;
    st::loadDescriptions(s, st::EnterDescription);
    hb.showStepsPerSecond(s.g_lStepTime);
    hb.setSpeedSlider(s.g_lStepTime);
    hb.showManualStep(s.g_lManualStep);
    hb.setFastModeBox(s.g_bFastMode);
    hb.AllowTempComp(s.g_bAllowTempComp ? 1 : 0);
    if (s.g_oSetup)
        s.g_oSetup->MaxStep(s.g_lMaxStep);
    RefreshHandBox(s);
}

} // namespace kelto
