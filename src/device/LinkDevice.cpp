// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/LinkDevice.h"

#include "core/ConnectWaiters.h"
#include "core/Display.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"
#include "core/Messages.h"
#include "core/MotorMotion.h"
#include "core/Pause.h"
#include "core/PollTimer.h"
#include "core/RunningSave.h"
#include "core/SerialPort.h"
#include "core/SettingValues.h"
#include "core/TextFormat.h"
#include "core/WorkRequests.h"
#include "device/CommandProtocol.h"
#include "device/DeviceExchange.h"
#include "device/DeviceFailure.h"
#include "device/InternalComp.h"
#include "device/MotorPush.h"
#include "device/PositionButtons.h"
#include "device/Temperature.h"

namespace kelto {

namespace {

namespace rl = protocol::replyLength;

// Opens the port and shakes hands; the device's one-byte answer.
QByteArray openAndShakeHands(DriverState &s, const QString &portText)
{
    SerialPort &port = *s.g_oSerial;
    const auto number = text::toInt16(portText);
    if (!number)
        throw DriverError(errors::SerialOpenFailed, errors::DriverSource,
                          QStringLiteral("The port \"%1\" is not a COM port number").arg(portText));
    port.SetPort(*number);
    port.SetSpeed(9600);
    port.SetReceiveTimeout(2);
    port.SetConnected(true);
    return device::handshake(port);
}

using CompField = Display::CompField;

// The second model answers the stored-position and compensation reads; the
// first model stays silent, which throws on the first of them.
void readSecondModelSettings(DriverState &s)
{
    SerialPort &port = *s.g_oSerial;
    Display &d = *s.g_oHandBox;
    for (int slot = 0; slot < 5; ++slot)
        showStoredPosition(s, slot, device::queryText(port, protocol::readStoredPosition(slot), rl::StoredPosition));
    d.showCompText(CompField::DeltaT, device::queryText(port, protocol::readCompDeltaT(), rl::CompDeltaT));
    d.showCompText(CompField::Steps, device::queryText(port, protocol::readCompSteps(), rl::CompSteps));
    d.showCompText(CompField::Backlash, device::queryText(port, protocol::readCompBacklash(), rl::CompBacklash));
    d.showCompText(CompField::State, device::queryText(port, protocol::readCompMode(), rl::CompMode));

    // Checking the matching mode box runs its behaviour (Manual and
    // Automatic lock the client-side compensation out).
    d.checkReportedMode(d.compText(CompField::State));

    // Filling the fields marked them as changed; they now match the device.
    d.markCompSaved({CompField::DeltaT, CompField::Steps, CompField::Backlash, CompField::State});
    d.markCompModesSaved();

    d.showCompText(CompField::Seconds, device::queryText(port, protocol::readCompSeconds(), rl::CompSeconds));
    readLastCompTemperature(s, 0);

    d.markCompSaved({CompField::Seconds, CompField::State});
    d.showSecondModel();
    EnablePositionButtons(s);
}

// The connect ends unconnected: port closed, connect box free, nobody
// linked; the caller learns why from the error.
[[noreturn]] void endUnconnected(DriverState &s, const DriverError &why)
{
    dropLink(s);
    s.g_oHandBox->setConnectBox(false, true);
    throw why;
}

// The device answered the position query with seven characters that are
// no number at all: its counter is set to 0 and the operator connects again.
[[noreturn]] void recoverFromBadPosition(DriverState &s)
{
    const QString tryAgain = QStringLiteral("ZEPRA KELTO on Comm Port = ") + comPortText(s) +
                             QStringLiteral("position reset to +0, please try again");
    try {
        s.messages->show(QStringLiteral("ZEPRA KELTO on Comm Port = ") + comPortText(s) +
                         QStringLiteral("had bad position data, resetting to +0"));
        device::send(*s.g_oSerial, protocol::setPosition(0));
        s.messages->show(tryAgain);
    } catch (const DriverError &e) {
        throw failLink(s, failureText::ErrorInitializing, e);
    }
    endUnconnected(s, DriverError(errors::PositionReset, errors::DriverSource, tryAgain).told());
}

// The position at connect.  A reply that does not come is a failed
// connect, and one in another form a failed connect that names it; both
// leave the device's counter alone.  Only seven characters with no digit
// at all are the device's bad position data.
qint32 readPositionAtConnect(DriverState &s)
{
    QByteArray reply;
    try {
        reply = device::queryPositionReply(*s.g_oSerial, 5);
    } catch (const DriverError &e) {
        throw failLink(s, failureText::CouldNotOpen, e);
    }
    if (const auto position = protocol::parsePosition(reply))
        return *position;
    if (protocol::isBadPositionData(reply))
        recoverFromBadPosition(s);
    throw failLink(s, failureText::CouldNotOpen, device::notAPosition(reply));
}

void linkDevice(DriverState &s)
{
    cancelQueuedMove(s);
    clearHaltRequest(s);
    forgetMotion(s);
    s.compTemperatureUnanswered = false;

    QString portText = settings::readText(*s.g_oProfile, settings::ComPort);
    if (portText.isEmpty()) {
        portText = QStringLiteral("2");
        settings::saveWhileRunning(s, [&] { settings::writeText(*s.g_oProfile, settings::ComPort, portText); });
    }

    QByteArray handshakeReply;
    try {
        handshakeReply = openAndShakeHands(s, portText);
    } catch (const DriverError &e) {
        // Why the port would not open goes on a line of its own.
        throw failLink(s, failureText::CouldNotOpen, e,
                       e.number() == errors::SerialOpenFailed ? e.description() : QString());
    }
    if (!protocol::handshakeOk(handshakeReply)) {
        const QString answered = QString::fromLatin1(handshakeReply.toHex().toUpper());
        endUnconnected(s, DriverError(errors::HandshakeRefused, errors::DriverSource,
                                      QStringLiteral("The device on Comm Port = %1 refused the handshake (it answered "
                                                     "0x%2 instead of \"S\")")
                                          .arg(portText.trimmed(), answered)));
    }

    try {
        device::send(*s.g_oSerial, protocol::setFastModeDelay(s.g_lFastModeDelay));
    } catch (const DriverError &e) {
        throw failLink(s, failureText::ErrorInitializing, e);
    }
    s.g_oHandBox->enableHandControls();

    try {
        readSecondModelSettings(s);
        s.secondModel = true;
    } catch (const DriverError &e) {
        // Silence on these reads is the first model; a port that went away
        // is the end of the link.
        if (!s.g_oSerial->IsConnected())
            throw failLink(s, failureText::CouldNotOpen, e);
        s.secondModel = false;
        s.g_oHandBox->showFirstModel();
    }

    detectSensor(s);
    ReadTemperature(s);
    for (int i = 0; i < 20; ++i)
        Pause(100); // the controller settles before it takes its parameters
    try {
        sendMotorParameters(s);
    } catch (const DriverError &e) {
        // A device that vanished during the settle wait.
        throw failLink(s, failureText::ErrorInitializing, e);
    }

    positionRead(s, readPositionAtConnect(s));
    settings::saveIntWhileRunning(s, settings::Position, s.g_lPosition);
    s.g_oHandBox->setConnectBox(true, false);
    startPollTimer(s);
}

} // namespace

void LinkDevice(DriverState &s)
{
    // Asked for again from this connect's own pauses: a second handshake in
    // the middle of it would answer neither.  The caller waits for this one
    // to end (ConnectUnderWay, or whenNoConnectRuns) and asks again.
    if (s.connecting)
        throw DriverError(errors::ConnectUnderWay, errors::DriverSource,
                          QStringLiteral("A connect to the focuser is under way"));
    s.connecting = true;
    try {
        linkDevice(s);
    } catch (const DriverError &e) {
        s.connecting = false;
        connectEnded(s, e);
        throw;
    } catch (...) {
        s.connecting = false;
        connectEnded(s, DriverError(errors::SerialOpenFailed, errors::DriverSource,
                                    QStringLiteral("The connect to the focuser ended in an internal error")));
        throw;
    }
    s.connecting = false;
    connectEnded(s, std::nullopt);
}

} // namespace kelto
