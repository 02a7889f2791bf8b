// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SetupFlow.h"

#include "core/DesktopHelpers.h"
#include "core/Display.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"
#include "core/Messages.h"
#include "core/MotorMotion.h"
#include "core/PollTimer.h"
#include "core/RefreshHandBox.h"
#include "core/SettingValues.h"
#include "core/SettingsLoad.h"
#include "core/SettingsMigration.h"
#include "core/SetupCheck.h"
#include "core/SetupForm.h"
#include "core/TextFormat.h"
#include "core/WorkRequests.h"

#include <QScopeGuard>
#include <QTimer>

#include <limits>
#include <optional>

namespace kelto {

namespace {

namespace st = settings;

enum class Flow { HandBox, Client };

using Box = SetupForm::Box;
using setupfields::Field;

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

// What a setup takes back, one member after the other: the dialog's
// validated reads, or the members of a setup checked whole beforehand.
class Entries {
public:
    virtual ~Entries() = default;
    // INVALID_ENTRY for an entry that cannot be taken.
    virtual double number(Field field) = 0;
    virtual bool flag(SetupFlag flag) = 0;
};

class FormEntries : public Entries {
public:
    explicit FormEntries(SetupForm &d) : m_d(d) {}

    double number(Field field) override
    {
        switch (field) {
        case Field::MaxStep: return m_d.MaxStep();
        case Field::StepTime: return m_d.StepTime();
        case Field::phaseSelect: return m_d.phaseSelect();
        case Field::StepTimeOff: return m_d.StepTimeOff();
        case Field::FastModeDelay: return m_d.FastModeDelay();
        case Field::StepSize: return m_d.StepSize();
        case Field::MaxInc: return m_d.MaxInc();
        case Field::TempCur: return m_d.TempCur();
        case Field::TempMax: return m_d.TempMax();
        case Field::TempAvgCnt: return m_d.TempAvgCnt();
        case Field::BacklashComp: return m_d.BacklashComp();
        case Field::TempSteps: return m_d.TempSteps();
        }
        return INVALID_ENTRY;
    }

    bool flag(SetupFlag flag) override
    {
        switch (flag) {
        case SetupFlag::Absolute: return m_d.Absolute();
        case SetupFlag::Synchronous: return m_d.Synchronous();
        case SetupFlag::Centigrade: return m_d.Centigrade();
        case SetupFlag::Reverse: return m_d.Reverse();
        case SetupFlag::HalfStep: return m_d.HalfStep();
        case SetupFlag::FullTorque: return m_d.FullTorque();
        case SetupFlag::CoilsOff: return m_d.CoilsOff();
        case SetupFlag::AlwaysTop: return m_d.ticked(Box::AlwaysTop);
        case SetupFlag::AdvancedMode: return m_d.AdvancedMode();
        case SetupFlag::CanTempComp: return m_d.ticked(Box::CanTempComp);
        case SetupFlag::CanTemp: return m_d.ticked(Box::CanTemp);
        case SetupFlag::CanStepSize: return m_d.ticked(Box::CanStepSize);
        case SetupFlag::CanHalt: return m_d.ticked(Box::CanHalt);
        case SetupFlag::BacklashDir: return m_d.ticked(Box::BacklashDir);
        }
        return false;
    }

private:
    SetupForm &m_d;
};

class CheckedEntries : public Entries {
public:
    explicit CheckedEntries(const CheckedSetup &setup) : m_setup(setup) {}

    double number(Field field) override { return m_setup.readings.at(field).value; }
    bool flag(SetupFlag flag) override { return m_setup.flags.at(flag); }

private:
    const CheckedSetup &m_setup;
};

// Takes the values back in their fixed order, each stored in its variable
// and its key before the next is read.  False as soon as a validated read
// rejects its field: what was taken before stays stored.
bool takeValues(DriverState &s, Entries &e, Flow flow)
{
    Profile &p = *s.g_oProfile;

    const auto takeInt = [&](double value, qint32 &var, const st::Setting &key) {
        if (value == INVALID_ENTRY)
            return false;
        var = qint32(value);
        st::writeInt(p, key, var);
        return true;
    };
    // The two whole-millisecond fields are edited as reals and rounded here.
    const auto takeRounded = [&](double value, qint32 &var, const st::Setting &key) {
        return takeInt(text::roundHalfEven(value), var, key);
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

    const double maxStep = e.number(Field::MaxStep);
    if (maxStep != INVALID_ENTRY) {
        if (const auto refusal = maximumRefusal(s, e.flag(SetupFlag::Absolute), qint32(maxStep))) {
            if (s.messages)
                s.messages->show(*refusal);
            return false;
        }
    }
    if (!takeInt(maxStep, s.g_lMaxStep, st::MaxStep) ||
        !takeInt(e.number(Field::StepTime), s.g_lStepTime, st::StepTime) ||
        !takeInt(e.number(Field::phaseSelect), s.g_lPhaseSelect, st::phaseSelect) ||
        !takeRounded(e.number(Field::StepTimeOff), s.g_lStepTimeOff, st::StepTimeOff) ||
        !takeRounded(e.number(Field::FastModeDelay), s.g_lFastModeDelay, st::FastModeDelay) ||
        !takeReal(e.number(Field::StepSize), s.g_dStepSize, st::StepSize) ||
        !takeInt(e.number(Field::MaxInc), s.g_lMaxInc, st::MaxInc))
        return false;

    takeBool(e.flag(SetupFlag::Absolute), s.g_bAbsolute, st::Absolute);
    takeBool(e.flag(SetupFlag::Synchronous), s.g_bSynchronous, st::Synchronous);
    takeBool(e.flag(SetupFlag::Centigrade), s.g_bCentigrade, st::Centigrade);
    if (flow == Flow::Client) {
        takeBool(e.flag(SetupFlag::Reverse), s.g_bReverse, st::Reverse);
    } else {
        e.flag(SetupFlag::Reverse); // read and ignored: the hand box's setup never reverses
        takeBool(false, s.g_bReverse, st::Reverse);
    }
    takeBool(e.flag(SetupFlag::HalfStep), s.g_bHalfStep, st::HalfStep);
    takeBool(e.flag(SetupFlag::FullTorque), s.g_bFullTorque, st::FullTorque);
    takeBool(e.flag(SetupFlag::CoilsOff), s.g_bCoilsOff, st::CoilsOff);
    takeBool(e.flag(SetupFlag::AlwaysTop), s.g_bAlwaysOnTop, st::AlwaysOnTop);
    takeBool(e.flag(SetupFlag::AdvancedMode), s.g_bAdvancedSetup, st::AdvancedSetup);
    s.g_bAllowTempComp = e.flag(SetupFlag::CanTempComp);
    if (flow == Flow::Client)
        st::writeBool(p, st::CanTemp, s.g_bCanTemp);
    else
        takeBool(e.flag(SetupFlag::CanTemp), s.g_bCanTemp, st::CanTemp);
    takeBool(e.flag(SetupFlag::CanStepSize), s.g_bStepSizeAvail, st::CanStepSize);
    takeBool(e.flag(SetupFlag::CanHalt), s.g_bCanHalt, st::CanHalt);
    takeBool(e.flag(SetupFlag::BacklashDir), s.g_bBacklashDir, st::BacklashDir);

    if (!takeReal(e.number(Field::TempMax), s.g_dTempMax, st::TempMax))
        return false;
    const double avgCount = e.number(Field::TempAvgCnt);
    if (!takeInt(avgCount, s.g_lTempAvgSize, st::TempAvgCnt))
        return false;
    s.g_dTempAvgSize = flow == Flow::Client ? static_cast<double>(s.g_lTempAvgSize) : avgCount;
    return takeInt(e.number(Field::BacklashComp), s.g_lBacklashComp, st::BacklashComp) &&
           takeInt(e.number(Field::TempSteps), s.g_lTempSteps, st::TempSteps);
}

// What a setup that has taken its values leaves on the hand box: the sensor
// boxes, position and temperature refreshed, the temperature's unit, and the
// maximum position the clients' moves are held to.
void showTaken(DriverState &s)
{
    RefreshHandBox(s);
    s.g_oHandBox->showTemperatureUnit(s.g_bCentigrade);
    if (s.g_oSetup && s.g_oSetup->exists())
        s.g_oSetup->MaxStep(s.g_lMaxStep);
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
        FormEntries entries(*s.g_oSetup);
        if (takeValues(s, entries, flow))
            break;
    }
    if (ended())
        return;
    // The temperature shown is the current reading: only one typed in is
    // the driver's.
    if (s.g_oSetup->temperatureTyped())
        s.g_dTemp = s.g_oSetup->TempCur();
    showTaken(s);
}

// One setup at a time: the dialog's showings and a setup from the page
// hold the driver for their whole length.
class SetupHold {
public:
    SetupHold(DriverState &s, SetupHolder holder) : m_s(s) { m_s.setupHolder = holder; }
    ~SetupHold() { m_s.setupHolder = SetupHolder::None; }
    SetupHold(const SetupHold &) = delete;
    SetupHold &operator=(const SetupHold &) = delete;

private:
    DriverState &m_s;
};

// A setup from start to end: `take` gathers and stores the values; the end
// runs on every way out.  A failed write of the settings taken (a full disk,
// say) is told to the operator, who learns that they are not all stored;
// `rethrow` passes it on to the caller as well.
template <class Take>
void runSetup(DriverState &s, Flow flow, SetupHolder holder, bool rethrow, Take take)
{
    s.g_oPollTimer->stop();
    s.positionResetInSetup = false;
    // Let go before the end, which starts the cycle again.
    std::optional<SetupHold> hold(std::in_place, s, holder);
    const auto close = qScopeGuard([&] {
        hold.reset();
        closeFlow(s, flow);
    });
    try {
        take();
    } catch (const DriverError &e) {
        if (s.messages)
            s.messages->show(e.description());
        if (rethrow)
            throw;
    }
}

void runDialog(DriverState &s, Flow flow)
{
    runSetup(s, flow, SetupHolder::Dialog, flow == Flow::Client, [&] { showAndTake(s, flow); });
}

// What the hand box's Setup waits for: what would refuse a setup from the
// page (another setup, a connect, the motor running or a move to come) and
// work on the device.
bool setupMustWait(const DriverState &s) { return setupWaitsForTheDevice(s) || !setupRefusal(s).isEmpty(); }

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
    runDialog(s, Flow::HandBox);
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

void SetupFromClient(DriverState &s)
{
    // A dialog nobody can see would never be closed and would hold the
    // client's call for ever.
    if (s.noDisplay)
        throw DriverError(errors::NoDisplay, errors::DriverSource,
                          QStringLiteral("The setup dialog cannot be shown: the driver runs without a display. "
                                         "Edit the settings on a computer with a display, or in the settings file."));
    // The hand box is hidden while its dialog is up, and a setup from the
    // page takes no pauses: only a client's call can come in the middle of
    // another setup, and it is told so.
    if (s.setupHolder != SetupHolder::None)
        throw DriverError(errors::SetupInUse, errors::DriverSource, setupRefusal(s));
    runDialog(s, Flow::Client);
}

void SetupFromPage(DriverState &s, const CheckedSetup &setup)
{
    Q_ASSERT(setup.accepted());
    runSetup(s, Flow::HandBox, SetupHolder::Page, true, [&] {
        if (setup.resetPosition)
            resetPositionInSetup(s, setup.flags.at(SetupFlag::Absolute),
                                 text::fromInt(qint32(setup.readings.at(Field::MaxStep).value)));
        CheckedEntries entries(setup);
        if (takeValues(s, entries, Flow::HandBox))
            showTaken(s);
    });
}

} // namespace kelto
