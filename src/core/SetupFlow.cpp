// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SetupFlow.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/PollTimer.h"
#include "core/Messages.h"
#include "core/SettingValues.h"
#include "core/SettingsLoad.h"
#include "core/SettingsMigration.h"
#include "core/DesktopHelpers.h"
#include "core/RefreshHandBox.h"
#include "core/TextFormat.h"
#include "core/Display.h"
#include "core/SetupForm.h"
#include "core/FocuserReadings.h"
#include "core/MotorMotion.h"
#include "core/WorkRequests.h"

#include <QScopeGuard>
#include <QTimer>

#include <limits>

namespace kelto {

namespace {

namespace st = settings;

enum class Flow { HandBox, Client };

using Box = SetupForm::Box;

void fillDialog(DriverState &s, Flow flow)
{
    SetupForm &d = *s.g_oSetup;
    d.AllowUnload(false);
    d.AdvancedMode(s.g_bAdvancedSetup);
    d.MaxStep(s.g_lMaxStep);
    d.StepTime(s.g_lStepTime);
    d.phaseSelect(s.g_lPhaseSelect);
    d.StepTimeOff(s.g_lStepTimeOff);
    d.FastModeDelay(s.g_lFastModeDelay);
    d.StepSize(s.g_dStepSize);
    d.MaxInc(s.g_lMaxInc);
    d.Synchronous(s.g_bSynchronous);
    d.Absolute(s.g_bAbsolute);
    d.Centigrade(s.g_bCentigrade);
    if (flow == Flow::HandBox) {
        s.g_bReverse = false;
        d.Reverse(false);
    } else {
        d.Reverse(s.g_bReverse);
    }
    d.HalfStep(s.g_bHalfStep);
    d.FullTorque(s.g_bFullTorque);
    d.CoilsOff(s.g_bCoilsOff);
    d.setTicked(Box::AlwaysTop, s.g_bAlwaysOnTop);
    d.setTicked(Box::CanTempComp, s.g_bAllowTempComp);
    if (flow == Flow::HandBox) {
        d.setTicked(Box::CanTemp, s.g_bCanTemp);
        d.setBoxEnabled(Box::CanTemp, false);
    }
    d.setTicked(Box::CanStepSize, s.g_bStepSizeAvail);
    d.setTicked(Box::CanHalt, s.g_bCanHalt);
    d.setTicked(Box::BacklashDir, s.g_bBacklashDir);
    d.TempCur(s.g_dTempAvg);
    d.TempMax(s.g_dTempMax);
    d.TempAvgCnt(s.g_lTempAvgSize);
    d.BacklashComp(s.g_lBacklashComp);
    d.TempSteps(s.g_lTempSteps);
}

// Takes the dialog's values back in their fixed order, each stored in its
// variable and its key before the next is read.  False as soon as a
// validated read rejects its field: what was taken before stays stored.
bool takeValues(DriverState &s, Flow flow)
{
    SetupForm &d = *s.g_oSetup;
    Profile &p = *s.g_oProfile;

    const auto takeInt = [&](qint32 value, qint32 &var, const st::Setting &key) {
        if (value == INVALID_ENTRY)
            return false;
        var = value;
        st::writeInt(p, key, var);
        return true;
    };
    // The two whole-millisecond fields are edited as reals and rounded here.
    const auto takeRounded = [&](double value, qint32 &var, const st::Setting &key) {
        return takeInt(static_cast<qint32>(text::roundHalfEven(value)), var, key);
    };
    const auto takeReal = [&](double value, double &var, const st::Setting &key) {
        if (value == INVALID_ENTRY)
            return false;
        var = value;
        st::writeReal(p, key, var);
        return true;
    };
    const auto takeBool = [&](bool value, bool &var, const st::Setting &key) {
        var = value;
        st::writeBool(p, key, var);
    };

    const qint32 maxStep = d.MaxStep();
    if (maxStep != INVALID_ENTRY) {
        if (const auto refusal = maximumRefusal(s, d.Absolute(), maxStep)) {
            if (s.messages)
                s.messages->show(*refusal);
            return false;
        }
    }
    if (!takeInt(maxStep, s.g_lMaxStep, st::MaxStep) || !takeInt(d.StepTime(), s.g_lStepTime, st::StepTime) ||
        !takeInt(d.phaseSelect(), s.g_lPhaseSelect, st::phaseSelect) ||
        !takeRounded(d.StepTimeOff(), s.g_lStepTimeOff, st::StepTimeOff) ||
        !takeRounded(d.FastModeDelay(), s.g_lFastModeDelay, st::FastModeDelay) ||
        !takeReal(d.StepSize(), s.g_dStepSize, st::StepSize) || !takeInt(d.MaxInc(), s.g_lMaxInc, st::MaxInc))
        return false;

    takeBool(d.Absolute(), s.g_bAbsolute, st::Absolute);
    takeBool(d.Synchronous(), s.g_bSynchronous, st::Synchronous);
    takeBool(d.Centigrade(), s.g_bCentigrade, st::Centigrade);
    if (flow == Flow::HandBox) {
        d.Reverse(); // read and ignored: the hand box's setup never reverses
        takeBool(false, s.g_bReverse, st::Reverse);
    } else {
        takeBool(d.Reverse(), s.g_bReverse, st::Reverse);
    }
    takeBool(d.HalfStep(), s.g_bHalfStep, st::HalfStep);
    takeBool(d.FullTorque(), s.g_bFullTorque, st::FullTorque);
    takeBool(d.CoilsOff(), s.g_bCoilsOff, st::CoilsOff);
    takeBool(d.ticked(Box::AlwaysTop), s.g_bAlwaysOnTop, st::AlwaysOnTop);
    takeBool(d.AdvancedMode(), s.g_bAdvancedSetup, st::AdvancedSetup);
    s.g_bAllowTempComp = d.ticked(Box::CanTempComp);
    if (flow == Flow::HandBox)
        takeBool(d.ticked(Box::CanTemp), s.g_bCanTemp, st::CanTemp);
    else
        st::writeBool(p, st::CanTemp, s.g_bCanTemp);
    takeBool(d.ticked(Box::CanStepSize), s.g_bStepSizeAvail, st::CanStepSize);
    takeBool(d.ticked(Box::CanHalt), s.g_bCanHalt, st::CanHalt);
    takeBool(d.ticked(Box::BacklashDir), s.g_bBacklashDir, st::BacklashDir);

    if (!takeReal(d.TempMax(), s.g_dTempMax, st::TempMax))
        return false;
    const qint32 avgCount = d.TempAvgCnt();
    if (!takeInt(avgCount, s.g_lTempAvgSize, st::TempAvgCnt))
        return false;
    s.g_dTempAvgSize = flow == Flow::HandBox ? static_cast<double>(avgCount) : static_cast<double>(s.g_lTempAvgSize);
    return takeInt(d.BacklashComp(), s.g_lBacklashComp, st::BacklashComp) &&
           takeInt(d.TempSteps(), s.g_lTempSteps, st::TempSteps);
}

// The flow's end on every way out, an error included: the work flag, the
// hand box back on top and shown, the poll timer running.  Not once the
// hand box is unloading, though: the process then ends after the save, and
// a hand box shown again would leave a driver without its dialog running.
void closeFlow(DriverState &s, Flow flow)
{
    if (s.shuttingDown)
        return;
    if (s.g_oSetup)
        s.g_oSetup->AllowUnload(true);
    (flow == Flow::HandBox ? s.g_bPushParams : s.g_bPushSetup) = true;
    s.g_oHandBox->showAfterSetup(s.g_bAlwaysOnTop);
    startPollTimer(s);
}

void showAndTake(DriverState &s, Flow flow)
{
    if (flow == Flow::Client) {
        st::runClientLadder(*s.g_oProfile);
        st::clientLoad(s);
        st::loadDescriptions(s, st::NoDescription);
    }
    fillDialog(s, flow);

    Display &hb = *s.g_oHandBox;
    hb.setStepSliderMaximum(s.g_lMaxInc);
    if (flow == Flow::HandBox)
        hb.setFastModeBox(s.g_bFastMode);
    hb.hideForSetup();

    SetTopMost(s.g_oSetup->window(), true);
    // A modal showing keeps serving events (client calls included) until the
    // dialog hides itself; the poll timer stays off meanwhile.  The driver
    // may shut down while the dialog is up: then nothing is taken.
    // Messages of the validators may let the shutdown in too; they belong
    // to the dialog, shown again after them.
    // The dialog goes away when the hand box unloads.
    const auto ended = [&s] { return s.shuttingDown || !s.g_oSetup || !s.g_oSetup->exists(); };
    const MessageOwner owner(s.messages, s.g_oSetup->window());
    for (;;) {
        if (ended())
            return;
        s.g_oSetup->showModal();
        if (ended() || !s.g_oSetup->Result())
            return;
        if (takeValues(s, flow))
            break;
    }
    if (ended())
        return;
    // The temperature shown is the current reading: only one typed in is
    // the driver's.
    if (s.g_oSetup->temperatureTyped())
        s.g_dTemp = s.g_oSetup->TempCur();
    RefreshHandBox(s);
}

void runSetup(DriverState &s, Flow flow)
{
    s.g_oPollTimer->stop();
    s.setupUnderWay = true;
    s.positionResetInSetup = false;
    const auto close = qScopeGuard([&] {
        s.setupUnderWay = false;
        closeFlow(s, flow);
    });
    try {
        showAndTake(s, flow);
    } catch (const DriverError &e) {
        // A failed write of the settings taken (a full disk, say): the
        // operator who pressed OK learns that they are not all stored.
        if (s.messages)
            s.messages->show(e.description());
        if (flow == Flow::Client)
            throw;
    }
}

// What the hand box's Setup waits for.
bool setupMustWait(const DriverState &s)
{
    return deviceWorkUnderWay(s) || motorRunning(s) || s.g_bPendingMove || s.setupUnderWay;
}

} // namespace

void SetupFromHandBox(DriverState &s)
{
    if (s.shuttingDown)
        return;
    if (setupMustWait(s)) {
        // Asked again from the event loop, outside whatever runs now.
        QTimer::singleShot(PollIntervalMs, s.g_oPollTimer, [&s] { SetupFromHandBox(s); });
        return;
    }
    runSetup(s, Flow::HandBox);
}

void resetPositionInSetup(DriverState &s, bool absolute, const QString &maxStepText)
{
    qint32 position = 0;
    if (absolute) {
        const auto maximum = text::toReal(maxStepText);
        if (!maximum)
            return;
        const double half = text::roundHalfEven(*maximum / 2);
        if (!(half >= std::numeric_limits<qint32>::min() && half <= std::numeric_limits<qint32>::max()))
            return;
        position = qint32(half);
    }
    setPosition(s, position);
    s.positionResetInSetup = true;
}

std::optional<QString> maximumRefusal(const DriverState &s, bool absolute, qint32 maxStep)
{
    if (!absolute || maxStep >= s.g_lPosition)
        return std::nullopt;
    return QStringLiteral("invalid input in Maximum Position, must not be below the current position ") +
           text::fromInt(s.g_lPosition);
}

void SetupFromClient(DriverState &s)
{
    // A dialog nobody can see would never be closed and would hold the
    // client's call for ever.
    if (s.noDisplay)
        throw DriverError(errors::NoDisplay, errors::DriverSource,
                          QStringLiteral("The setup dialog cannot be shown: the driver runs without a display. "
                                         "Edit the settings on a computer with a display, or in the settings file."));
    runSetup(s, Flow::Client);
}

} // namespace kelto
