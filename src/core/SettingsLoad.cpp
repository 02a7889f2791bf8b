// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SettingsLoad.h"

#include "core/Display.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"
#include "core/Profile.h"
#include "core/SettingValues.h"

#include <QtDebug>

#include <limits>

namespace kelto::settings {

namespace {

// A whole number the driver's code relies on lying within `low` to `high`;
// a stored value outside stops the load like a value that does not convert.
qint32 readIntWithin(Profile &p, const Setting &setting, qint32 low, qint32 high)
{
    const qint32 value = readInt(p, setting);
    if (value < low || value > high) {
        throw DriverError(errors::ConversionFailed, errors::DriverSource,
                          QStringLiteral("The setting \"%1\" holds \"%2\", which is not a number from %3 to %4")
                              .arg(setting.shownName())
                              .arg(value)
                              .arg(low)
                              .arg(high));
    }
    return value;
}

// A whole number that earlier versions of the driver could store outside
// `low` to `high`: such a value is not worth a start that fails.  It loads
// as the setting's default (the same in both ladders), which is stored in
// its place, and the log says so once, naming the key, the text and the
// file.
qint32 readIntRepaired(Profile &p, const Setting &setting, qint32 low, qint32 high, const char *allowed)
{
    const qint32 value = readInt(p, setting);
    if (value >= low && value <= high)
        return value;
    const QString stored = readText(p, setting);
    writeMainDefault(p, setting);
    const QString location = p.location();
    qWarning().noquote() << QStringLiteral("The setting \"%1\" holds \"%2\", which is not %3; it is set to its "
                                           "default, %4%5")
                                .arg(setting.shownName(), stored, QString::fromLatin1(allowed),
                                     QString::fromLatin1(setting.mainDefault),
                                     location.isEmpty() ? QString()
                                                        : QStringLiteral(" (settings file \"%1\")").arg(location));
    return readInt(p, setting);
}

// Items shared by both loads: motor, focuser and window settings, with the
// rule that the step time is never below the fastest allowed one.
void loadCommon(DriverState &s, bool keepStoredReverse)
{
    Profile &p = *s.g_oProfile;
    s.g_bAbsolute = readBool(p, Absolute);
    s.g_bSynchronous = readBool(p, Synchronous);
    s.g_bCentigrade = readBool(p, Centigrade);
    s.g_bReverse = readBool(p, Reverse);
    if (!keepStoredReverse)
        s.g_bReverse = false;
    s.g_bHalfStep = readBool(p, HalfStep);
    s.g_bFullTorque = readBool(p, FullTorque);
    s.g_bCoilsOff = readBool(p, CoilsOff);
    // A travel of no steps refuses every move, and stores the position
    // clamped below 0.
    s.g_lMaxStep = readIntRepaired(p, MaxStep, 1, std::numeric_limits<qint32>::max(), "a number above 0");
    // The hand box takes manual steps of 1 to 999; one below would move the
    // wrong way or not at all.
    s.g_lManualStep = readIntRepaired(p, ManMaxStep, 1, 999, "a number from 1 to 999");
    s.g_lStepTime = readInt(p, StepTime);
    s.g_lStepTimeSent = s.g_lStepTime;
    s.g_lPhaseSelect = readInt(p, phaseSelect);
    s.g_lPhaseSelectSent = s.g_lPhaseSelect;
    s.g_lStepTimeOff = readInt(p, StepTimeOff);
    s.g_lStepTimeOffSent = s.g_lStepTimeOff;
    s.g_lFastModeDelay = readInt(p, FastModeDelay);

    if (s.g_lStepTime < s.g_lFastModeDelay) {
        s.g_lStepTime = s.g_lFastModeDelay;
        s.g_lStepTimeSent = s.g_lFastModeDelay;
        writeInt(p, StepTime, s.g_lStepTime);
    }
    s.g_lFastModeDelaySent = s.g_lFastModeDelay;

    s.g_bFastMode = readBool(p, FastMode);
    s.g_lPosition = readInt(p, Position);
    s.g_dStepSize = readReal(p, StepSize);
    s.g_dTemp = readReal(p, Temp);
    s.g_lMaxInc = readInt(p, MaxInc);
    s.g_bAlwaysOnTop = readBool(p, AlwaysOnTop);
    s.g_bAdvancedSetup = readBool(p, AdvancedSetup);
}

void loadCapabilities(DriverState &s)
{
    Profile &p = *s.g_oProfile;
    s.g_bStepSizeAvail = readBool(p, CanStepSize);
    s.g_bCanHalt = readBool(p, CanHalt);
    s.g_bBacklashDir = readBool(p, BacklashDir);
    s.g_dTempMax = readReal(p, TempMax);
    // The average runs over a ring of 300 readings: a count outside 1 to 300
    // would run past it (or divide by nothing).
    s.g_lTempAvgSize = readIntWithin(p, TempAvgCnt, 1, 300);
    s.g_lBacklashComp = readInt(p, BacklashComp);
    s.g_lTempSteps = readInt(p, TempSteps);
}

void showDescriptions(DriverState &s)
{
    for (int slot = 0; slot < 5; ++slot)
        showDescription(s, slot, readText(*s.g_oProfile, DescriptionPosition(slot)));
}

} // namespace

void mainLoad(DriverState &s)
{
    loadCommon(s, false);
    s.g_bAllowTempComp = false;
    // CanTemp must convert, but a probe is only believed once it is detected.
    readBool(*s.g_oProfile, CanTemp);
    s.g_bCanTemp = false;
    loadCapabilities(s);
}

void clientLoad(DriverState &s)
{
    loadCommon(s, true);
    loadCapabilities(s);
}

void loadDescriptions(DriverState &s, const char *repairText)
{
    try {
        showDescriptions(s);
    } catch (const DriverError &) {
        for (int slot = 0; slot < 5; ++slot)
            writeText(*s.g_oProfile, DescriptionPosition(slot), QString::fromLatin1(repairText));
        showDescriptions(s);
    }
}

void loadSGPMove2Delay(DriverState &s)
{
    try {
        s.g_lSGPMove2Delay = readInt(*s.g_oProfile, SGPMove2Delay);
    } catch (const DriverError &) {
        s.g_lSGPMove2Delay = 210;
        writeInt(*s.g_oProfile, SGPMove2Delay, 210);
    }
}

} // namespace kelto::settings
