// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/MotorPush.h"

#include "core/Display.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/MotorMotion.h"
#include "core/RunningSave.h"
#include "core/SerialPort.h"
#include "core/TrafficLog.h"
#include "device/CommandProtocol.h"
#include "device/DeviceExchange.h"
#include "device/DeviceFailure.h"
#include "device/Temperature.h"

namespace kelto {

namespace {

bool portOpen(const DriverState &s) { return s.g_oSerial->IsConnected(); }

// Runs the writes of a push procedure; a failure takes the failure road.
template <typename Writes>
void writeOrFailLink(DriverState &s, const QString &message, Writes writes)
{
    try {
        writes();
    } catch (const DriverError &e) {
        throw failLink(s, message, e);
    }
}

// What follows every step-time change that reached the device: the stored
// setting, the setup dialog and the steps-per-second readout agree with it.
void publishStepTime(DriverState &s)
{
    settings::saveIntWhileRunning(s, settings::StepTime, s.g_lStepTime);
    s.g_oHandBox->showSetupStepTime(s.g_lStepTime);
    s.g_oHandBox->showStepsPerSecond(s.g_oHandBox->speedSliderValue());
}

} // namespace

void sendMotorParameters(DriverState &s)
{
    SerialPort &port = *s.g_oSerial;
    device::send(port, protocol::setStepTime(s.g_lStepTime));
    s.g_lStepTimeSent = s.g_lStepTime;
    device::send(port, protocol::setPhaseSelect(s.g_lPhaseSelect));
    s.g_lPhaseSelectSent = s.g_lPhaseSelect;
    device::send(port, protocol::setStepTimeOff(s.g_lStepTimeOff));
    s.g_lStepTimeOffSent = s.g_lStepTimeOff;
    device::send(port, protocol::setFastModeDelay(s.g_lFastModeDelay));
    s.g_lFastModeDelaySent = s.g_lFastModeDelay;
    device::send(port, protocol::setCoils(s.g_bCoilsOff));
    s.g_bCoilsOffSent = s.g_bCoilsOff;
}

void sendPosition(DriverState &s)
{
    device::send(*s.g_oSerial, protocol::setPosition(s.g_lPosition));
    counterSet(s, s.g_lPosition);
}

namespace {

// The position after a setup: the one Reset Position set goes into the
// device's counter; without one the counter is left as the device keeps it
// (the motor may have moved while the setup was up, and the driver's
// position may be an old one), and the driver's position is the device's.
//   ":CP+018000#", or ":RP"; Pause 5; read 7
void settlePositionAfterSetup(DriverState &s)
{
    if (s.positionResetInSetup) {
        s.positionResetInSetup = false;
        sendPosition(s);
        return;
    }
    positionRead(s, device::queryPosition(*s.g_oSerial, 5));
    s.g_oHandBox->Position(s.g_lPosition);
    settings::saveIntWhileRunning(s, settings::Position, s.g_lPosition);
}

} // namespace

void PushMotorSettings(DriverState &s)
{
    if (!portOpen(s))
        return;
    // Its failure has its own message and closes the port; nothing is sent.
    ReadTemperature(s);
    writeOrFailLink(s, failureText::SetupPush, [&] {
        sendMotorParameters(s);
        settlePositionAfterSetup(s);
    });
}

void PushClientSetup(DriverState &s)
{
    traffic::end(s, traffic::Category::Move, QStringLiteral("Setup from higer program"));
    if (!portOpen(s))
        return;
    writeOrFailLink(s, failureText::ClientSetupPush, [&] {
        sendMotorParameters(s);
        settlePositionAfterSetup(s);
    });
}

void PushStepRate(DriverState &s)
{
    if (!portOpen(s))
        return;
    writeOrFailLink(s, failureText::RatePush, [&] {
        Display &d = *s.g_oHandBox;
        // The device must never be driven faster than its shortest step time.
        if (d.speedSliderValue() < s.g_lFastModeDelay)
            d.setSpeedSlider(s.g_lFastModeDelay);
        s.g_lStepTime = d.speedSliderValue();
        // The sent copy is left alone, so the change detection of the next
        // tick sends the same value once more.
        device::send(*s.g_oSerial, protocol::setStepTime(s.g_lStepTime));
        publishStepTime(s);
    });
}

void sendChangedMotorParameters(DriverState &s)
{
    SerialPort &port = *s.g_oSerial;
    if (s.g_lStepTime != s.g_lStepTimeSent && port.IsConnected()) {
        device::send(port, protocol::setStepTime(s.g_lStepTime));
        s.g_lStepTimeSent = s.g_lStepTime;
    }
    if (s.g_lPhaseSelect != s.g_lPhaseSelectSent && port.IsConnected()) {
        device::send(port, protocol::setPhaseSelect(s.g_lPhaseSelect));
        s.g_lPhaseSelectSent = s.g_lPhaseSelect;
    }
    if (s.g_lStepTimeOff != s.g_lStepTimeOffSent && port.IsConnected()) {
        device::send(port, protocol::setStepTimeOff(s.g_lStepTimeOff));
        s.g_lStepTimeOffSent = s.g_lStepTimeOff;
    }
    if (s.g_lFastModeDelay != s.g_lFastModeDelaySent && port.IsConnected()) {
        device::send(port, protocol::setFastModeDelay(s.g_lFastModeDelay));
        s.g_lFastModeDelaySent = s.g_lFastModeDelay;
    }
    if (s.g_bCoilsOff != s.g_bCoilsOffSent && port.IsConnected()) {
        // The tick's form of the coil command has no closing "#".
        device::send(port, protocol::setCoilsUnterminated(s.g_bCoilsOff));
        s.g_bCoilsOffSent = s.g_bCoilsOff;
    }
}

void pushStepTimeForClient(DriverState &s)
{
    if (!portOpen(s) || s.g_lStepTime == s.g_lStepTimeSent)
        return;
    s.g_lStepTimeSent = s.g_lStepTime;
    writeOrFailLink(s, failureText::CouldNotOpen,
                    [&] { device::send(*s.g_oSerial, protocol::setStepTime(s.g_lStepTime)); });
    publishStepTime(s);
}

} // namespace kelto
