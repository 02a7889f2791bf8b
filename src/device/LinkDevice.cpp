#include "device/LinkDevice.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/Pause.h"
#include "core/SettingValues.h"
#include "core/TextFormat.h"
#include "device/CommandProtocol.h"
#include "device/DeviceExchange.h"
#include "device/DeviceFailure.h"
#include "device/InternalComp.h"
#include "device/MotorPush.h"
#include "device/PositionButtons.h"
#include "device/SerialPort.h"
#include "device/Temperature.h"
#include "ui/PanelColours.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"
#include "core/Messages.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

namespace kelto {

namespace {

namespace rl = protocol::replyLength;

void untickConnectBox(DriverState &s) { s.g_oHandBox->ManualConnect->setChecked(false); }

// Opens the port and shakes hands.  True when the device answered "S".
bool openAndShakeHands(DriverState &s, const QString &portText)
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
    return protocol::handshakeOk(device::handshake(port));
}

// The second model answers the stored-position and compensation reads; the
// first model stays silent, which throws on the first of them.
void readSecondModelSettings(DriverState &s)
{
    SerialPort &port = *s.g_oSerial;
    frmHandBoxT &hb = *s.g_oHandBox;
    for (int slot = 0; slot < 5; ++slot) {
        const QString text = QString::fromLatin1(
            device::query(port, protocol::readStoredPosition(slot), rl::StoredPosition));
        if (slot == 0)
            hb.aPosition0(text);
        else
            hb.StoredPosition[slot]->setText(text);
    }
    hb.Comp_Temp_Value->setText(QString::fromLatin1(device::query(port, protocol::readCompDeltaT(), rl::CompDeltaT)));
    hb.Comp_Move_Value->setText(QString::fromLatin1(device::query(port, protocol::readCompSteps(), rl::CompSteps)));
    hb.Comp_Backlash_Value->setText(
        QString::fromLatin1(device::query(port, protocol::readCompBacklash(), rl::CompBacklash)));
    hb.Comp_State_Value->setText(QString::fromLatin1(device::query(port, protocol::readCompMode(), rl::CompMode)));

    // Checking the matching mode box runs its behaviour (Manual and
    // Automatic lock the client-side compensation out).
    CheckReportedMode(hb, hb.Comp_State_Value->text());

    // Filling the fields marked them as changed; they now match the device.
    for (QLineEdit *f : {hb.Comp_Temp_Value, hb.Comp_Move_Value, hb.Comp_Backlash_Value, hb.Comp_State_Value})
        setFieldBackground(f, Qt::white);
    for (QCheckBox *b : {hb.CompOff, hb.CompManual, hb.CompAuto})
        setTextColour(b, Qt::white);

    hb.Comp_Timer_Value->setText(
        QString::fromLatin1(device::query(port, protocol::readCompSeconds(), rl::CompSeconds)));
    ReadLastCompTemperature(s, 0);

    setFieldBackground(hb.Comp_Timer_Value, Qt::white);
    setFieldBackground(hb.Comp_State_Value, Qt::white);
    hb.cmdPositions->setEnabled(true);
    hb.cmdPositions->setText(QStringLiteral("Position->"));
    hb.sldFocusRate->setEnabled(true);
    hb.SliderSpeed->setEnabled(true);
    EnablePositionButtons(s);
}

void showFirstModel(DriverState &s)
{
    frmHandBoxT &hb = *s.g_oHandBox;
    hb.cmdPositions->setEnabled(false);
    hb.cmdPositions->setText(QStringLiteral("No Kelto2 "));
    for (int slot = 0; slot < 5; ++slot) {
        hb.StoredPosition[slot]->setEnabled(false);
        hb.DescriptionPosition[slot]->setEnabled(false);
        hb.GotoPosition[slot]->setEnabled(false);
        hb.SavePosition[slot]->setEnabled(false);
    }
    for (QWidget *w : {static_cast<QWidget *>(hb.Comp_Temp_Value), static_cast<QWidget *>(hb.Comp_Move_Value),
                       static_cast<QWidget *>(hb.Comp_Backlash_Value), static_cast<QWidget *>(hb.Comp_State_Value),
                       static_cast<QWidget *>(hb.Save_Temp_Comp), static_cast<QWidget *>(hb.Comp_Timer_Value)})
        w->setEnabled(false);
}

void checkSensor(DriverState &s)
{
    QByteArray r;
    try {
        r = device::query(*s.g_oSerial, protocol::readTemperature(), rl::Temperature, 5);
    } catch (const DriverError &) {
        // A device that stops answering here has lost the link; going on
        // would end in the bad-position recovery, which resets the device's
        // position counter.
        ReportDeviceFailure(s, QStringLiteral("Could not open ZEPRA KELTO serial on Comm Port = "),
                            ConnectBox::UntickAndEnable);
        throw;
    }
    frmHandBoxT &hb = *s.g_oHandBox;
    const bool present = !protocol::isNoSensor(r);
    if (!present)
        s.g_dTempAvg = -88.8;
    s.g_bCanTemp = present;
    s.g_bTempProbe = present;
    if (s.g_oSetup) {
        s.g_oSetup->chkCanTemp->setChecked(present);
        s.g_oSetup->chkCanTemp->setEnabled(false);
    }
    frmHandBoxT::setCheckValue(hb.TempCompCB, present ? 1 : 0);
    if (present)
        ReadTemperature(s);
}

// The device's position answer was not a number: it is set to 0 and the
// operator connects again.
void recoverFromBadPosition(DriverState &s)
{
    try {
        s.messages->show(QStringLiteral("ZEPRA KELTO on Comm Port = ") + ComPortText(s) +
                         QStringLiteral("had bad position data, resetting to +0"));
        device::send(*s.g_oSerial, protocol::setPosition(0));
        s.messages->show(QStringLiteral("ZEPRA KELTO on Comm Port = ") + ComPortText(s) +
                         QStringLiteral("position reset to +0, please try again"));
    } catch (const DriverError &) {
        ReportDeviceFailure(s, QStringLiteral("Error Initializing ZEPRA KELTO serial on Comm Port = "),
                            ConnectBox::Keep);
        throw;
    }
    ClosePortQuietly(s);
    untickConnectBox(s);
}

} // namespace

void LinkDevice(DriverState &s)
{
    s.g_bPendingMove = false;
    s.g_bClientMoving = false;

    QString portText = settings::readText(*s.g_oProfile, settings::ComPort);
    if (portText.isEmpty()) {
        portText = QStringLiteral("2");
        settings::writeText(*s.g_oProfile, settings::ComPort, portText);
    }

    bool ready = false;
    try {
        ready = openAndShakeHands(s, portText);
    } catch (const DriverError &) {
        ReportDeviceFailure(s, QStringLiteral("Could not open ZEPRA KELTO serial on Comm Port = "),
                            ConnectBox::UntickAndEnable);
        throw;
    }
    if (!ready) {
        ClosePortQuietly(s);
        untickConnectBox(s);
        return;
    }

    frmHandBoxT &hb = *s.g_oHandBox;
    try {
        device::send(*s.g_oSerial, protocol::setFastModeDelay(s.g_lFastModeDelay));
    } catch (const DriverError &) {
        ReportDeviceFailure(s, QStringLiteral("Error Initializing ZEPRA KELTO serial on Comm Port = "),
                            ConnectBox::Keep);
        throw;
    }
    for (QWidget *w : {static_cast<QWidget *>(hb.cmdIn), static_cast<QWidget *>(hb.cmdOut),
                       static_cast<QWidget *>(hb.ContIN), static_cast<QWidget *>(hb.ContOut),
                       static_cast<QWidget *>(hb.ManStepSize), static_cast<QWidget *>(hb.sldFocusRate),
                       static_cast<QWidget *>(hb.SliderSpeed)})
        w->setEnabled(true);

    try {
        readSecondModelSettings(s);
    } catch (const DriverError &) {
        showFirstModel(s);
    }

    checkSensor(s);
    ReadTemperature(s);
    for (int i = 0; i < 20; ++i)
        Pause(100); // the controller settles before it takes its parameters
    try {
        SendMotorParameters(s);
    } catch (const DriverError &) {
        // A device that vanished during the settle wait: without this the
        // port stayed open on a dead line and the operator heard nothing.
        ReportDeviceFailure(s, QStringLiteral("Error Initializing ZEPRA KELTO serial on Comm Port = "),
                            ConnectBox::Keep);
        throw;
    }

    std::optional<qint32> position;
    try {
        position = protocol::parsePosition(
            device::query(*s.g_oSerial, protocol::readPosition(), rl::Position, 5));
    } catch (const DriverError &) {
    }
    if (!position) {
        recoverFromBadPosition(s);
        return;
    }
    s.g_lPosition = *position;
    settings::writeInt(*s.g_oProfile, settings::Position, s.g_lPosition);
    hb.ManualConnect->setChecked(true);
    hb.ManualConnect->setEnabled(false);
    s.g_oPollTimer->start();
}

} // namespace kelto
