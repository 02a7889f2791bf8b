// SPDX-License-Identifier: GPL-3.0-or-later
#include "ascom/Focuser.h"

#include "ascom/FocuserErrors.h"
#include "ascom/FocuserReads.h"
#include "ascom/TempComp.h"
#include "core/Display.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"
#include "core/MotorMotion.h"
#include "core/SerialPort.h"
#include "core/SetupFlow.h"
#include "core/StateSnapshot.h"
#include "core/TextFormat.h"
#include "core/TrafficLog.h"
#include "core/WorkRequests.h"
#include "device/LinkDevice.h"
#include "device/MotorPush.h"

#include <cstdlib>

namespace kelto {

namespace {

using traffic::Category;

using refusal::notImplemented;
using refusal::raise;

bool portOpen(const DriverState &s) { return s.g_oSerial && s.g_oSerial->IsConnected(); }

// A client letting go of the focuser hands the controls back to the
// operator; the port stays open and the poll cycle keeps running.
void enableHandControlsAfterClient(DriverState &s)
{
    if (!portOpen(s) || !s.g_oHandBox)
        return;
    s.g_oHandBox->giveBackHandControls(s.g_bCanTemp, s.g_bCanTemp);
}

// A move of any kind the driver is carrying out, has sent or has queued.
// The device's own compensation is no reason: a move asked for meanwhile
// waits for it to end and then counts from where it left the focuser.
bool focuserBusy(const DriverState &s) { return s.g_bPendingMove || driverMotionRunning(s); }

} // namespace

bool Focuser::isClientConnected() const { return m_connectedEpoch == m_s.linkEpoch && portOpen(m_s); }

template <class Result>
Result Focuser::read(Result (FocuserReads::*member)())
{
    FocuserReads reads(snapshotOf(m_s), isClientConnected());
    // The log gets the lines of a refused read too.
    struct WriteNotes {
        DriverState &s;
        const FocuserReads &reads;
        ~WriteNotes() { traffic::write(s, reads.notes()); }
    } writeNotes{m_s, reads};
    return (reads.*member)();
}

void Focuser::checkConnected() const
{
    if (!isClientConnected())
        refusal::notConnected();
}

void Focuser::dropClient()
{
    if (m_connectedEpoch == m_s.linkEpoch && m_s.connectedClients > 0)
        --m_s.connectedClients;
    m_connectedEpoch = 0;
    m_s.g_bLinked = m_s.connectedClients > 0;
}

void Focuser::joinLink()
{
    if (!isClientConnected() && !m_s.connecting && portOpen(m_s) && m_s.g_bLinked)
        Connected(true);
}

// Link and Connected set: one procedure, the log names the member.
void Focuser::setLink(const QString &member, bool value)
{
    const bool was = isClientConnected();
    traffic::start(m_s, Category::Other,
                   member + QStringLiteral(": ") + text::fromBool(was) + QStringLiteral(" -> ") +
                       text::fromBool(value));
    if (value) {
        if (!was) {
            // The link is there when the operator or another client made it;
            // only a closed port needs the connect.  A connect still under
            // way has not made it yet.
            if (m_s.connecting || !portOpen(m_s))
                LinkDevice(m_s);
            if (m_connectedEpoch != m_s.linkEpoch) {
                m_connectedEpoch = m_s.linkEpoch;
                ++m_s.connectedClients;
            }
            m_s.g_bLinked = true;
        }
        traffic::end(m_s, Category::Other, QStringLiteral(" (done)"));
        return;
    }
    enableHandControlsAfterClient(m_s);
    // The port stays open and the cycle keeps running for the operator and
    // the other clients.
    dropClient();
    traffic::end(m_s, Category::Other,
                 m_s.g_bStandalone ? QStringLiteral(" (ignored, not auto launch)") : QStringLiteral(" (done)"));
}

bool Focuser::Absolute() { return read(&FocuserReads::Absolute); }

bool Focuser::IsMoving() { return read(&FocuserReads::IsMoving); }

bool Focuser::Link() { return read(&FocuserReads::Link); }

bool Focuser::Connected() { return read(&FocuserReads::Connected); }

void Focuser::Link(bool value) { setLink(QStringLiteral("Link"), value); }

void Focuser::Connected(bool value) { setLink(QStringLiteral("Connected"), value); }

QString Focuser::Name() { return FocuserReads::Name(); }

QString Focuser::Description() { return FocuserReads::Description(); }

QString Focuser::DriverInfo() { return FocuserReads::DriverInfo(); }

QString Focuser::DriverVersion() { return FocuserReads::DriverVersion(); }

QString Focuser::InterfaceVersion() { return FocuserReads::InterfaceVersion(); }

std::int32_t Focuser::MaxIncrement() { return read(&FocuserReads::MaxIncrement); }

std::int32_t Focuser::MaxStep()
{
    traffic::line(m_s, Category::Other, QStringLiteral("MaxStep: ") + text::fromInt(m_s.g_lMaxStep));
    const std::int32_t result = m_s.g_lMaxStep;
    // Clients read this often; it is the moment a changed step time reaches
    // a device no tick has served yet.
    pushStepTimeForClient(m_s);
    return result;
}

std::int32_t Focuser::Position() { return read(&FocuserReads::Position); }

double Focuser::StepSize() { return read(&FocuserReads::StepSize); }

bool Focuser::TempComp() { return read(&FocuserReads::TempComp); }

void Focuser::TempComp(bool value)
{
    traffic::start(m_s, Category::Temp,
                   QStringLiteral("TempComp: ") + text::fromBool(m_s.g_bTempProbe) + QStringLiteral(" -> ") +
                       text::fromBool(value));
    if (value) {
        if (!m_s.g_bCanTemp)
            notImplemented(QStringLiteral("Property TempComp"));
        // The device's own compensation and the client's never drive the
        // focuser together.
        if (!deviceCompensationOff(m_s))
            notImplemented(QStringLiteral("Internal Comp enabled, ignored"));
    }
    checkConnected();
    // Compensation starts from the temperature of this moment.
    if (value)
        compensateFrom(m_s, m_s.g_dTempAvg);
    setProbeShown(m_s, value);
    setClientCompensation(m_s, value);
    // The allow box's own click behaviour does the rest (switching the
    // timer compensation, the panel interlock, a fresh temperature average).
    const int check = value ? 1 : 0;
    m_s.g_oHandBox->TempComp(check);
    m_s.g_oHandBox->AllowTempComp(check);
    traffic::end(m_s, Category::Temp, QStringLiteral(" (done)"));
}

bool Focuser::TempCompAvailable() { return read(&FocuserReads::TempCompAvailable); }

double Focuser::Temperature() { return read(&FocuserReads::Temperature); }

void Focuser::Halt()
{
    traffic::start(m_s, Category::Move, QStringLiteral("Halt"));
    checkConnected();
    requestHalt(m_s);
    traffic::end(m_s, Category::Move, QStringLiteral(" (done)"));
}

void Focuser::SetupDialog()
{
    traffic::start(m_s, Category::Other, QStringLiteral("SetupDialog"));
    SetupFromClient(m_s);
    traffic::end(m_s, Category::Other, QStringLiteral(" (done)"));
}

void Focuser::Move(std::int32_t val)
{
    traffic::start(m_s, Category::Move, QStringLiteral("Move2b: ") + text::fromInt(val));
    checkConnected();
    // The limit as the operator last entered it in the setup dialog, in
    // both modes; an absolute focuser has none below 0 either.
    if (val > m_s.g_oHandBox->setupMaxStep() || (m_s.g_bAbsolute && val < 0))
        raise(errors::OutOfRange, QStringLiteral("Move requsted beyond limit, aborted"));
    // The cycle would refuse it when it came to run it, where no client
    // hears of it.
    if (!m_s.g_bAbsolute && std::abs(qint64(val)) > m_s.g_lMaxInc)
        raise(errors::OutOfRange, QStringLiteral("Move: ") + QStringLiteral("The property value is out of range"));
    refuseWhileCompensatingOrMoving();
    // Only queued: the poll cycle runs it, and IsMoving reports it from now on.
    queueMove(m_s, val);
}

void Focuser::gotoStoredPosition(int slot)
{
    traffic::start(m_s, Category::Move, QStringLiteral("GotoStoredPosition: ") + text::fromInt(slot));
    checkConnected();
    if (!m_s.secondModel)
        notImplemented(QStringLiteral("Stored positions"));
    if (slot < 0 || slot > 4)
        raise(errors::OutOfRange, QStringLiteral("A stored position is 0 to 4, not %1").arg(slot));
    refuseWhileCompensatingOrMoving();
    queueMove(m_s, m_s.g_lPendingTarget, slot);
}

void Focuser::refuseWhileCompensatingOrMoving()
{
    if (m_s.g_bCanTemp && m_s.g_bAllowTempComp) {
        traffic::end(m_s, Category::Move, QStringLiteral(" (aborting, TempComp)"));
        raise(errors::MoveDuringTempComp,
              QStringLiteral("Move") +
                  QStringLiteral("The focuser cannot be moved while temperature compensation running"));
    }
    // One move at a time: a second one would replace the first's target
    // and the first would be reported done where it never went.
    refuseWhileMoving();
}

void Focuser::refuseWhileMoving()
{
    if (focuserBusy(m_s))
        raise(errors::MoveWhileMoving, QStringLiteral("Move requested while the focuser is moving"));
}

void Focuser::do_tempcomp()
{
    checkConnected();
    refuseWhileMoving();
    // A halt that came after this call has stopped the pass before it began.
    if (overtakenByHalt(m_s))
        return;
    kelto::do_tempcomp(m_s);
}

SetupValues Focuser::setupValues() const { return kelto::setupValues(m_s); }

CheckedSetup Focuser::checkSetup(const SetupChange &change) const { return kelto::checkSetup(m_s, change); }

QString Focuser::setupRefusal() const { return kelto::setupRefusal(m_s); }

bool Focuser::setupWaitsForTheDevice() const { return kelto::setupWaitsForTheDevice(m_s); }

void Focuser::takeSetup(const CheckedSetup &setup) { SetupFromPage(m_s, setup); }

} // namespace kelto
