#include "device/InternalComp.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/TextFormat.h"
#include "device/CommandProtocol.h"
#include "device/DeviceExchange.h"
#include "device/DeviceFailure.h"
#include "device/SerialPort.h"
#include "ui/PanelColours.h"
#include "ui/frmHandBoxT.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace kelto {

namespace {

namespace rl = protocol::replyLength;

qint16 fieldValue(const QLineEdit *field)
{
    const auto v = text::toInt16(field->text());
    if (!v)
        throw DriverError(errors::ConversionFailed, errors::DriverSource,
                          QStringLiteral("Type mismatch: \"%1\" in %2").arg(field->text(), field->objectName()));
    return *v;
}

QString readField(SerialPort &port, const QByteArray &command, int length)
{
    return QString::fromLatin1(device::query(port, command, length));
}

void markPanelSaved(frmHandBoxT &hb)
{
    for (QLineEdit *f : {hb.Comp_Temp_Value, hb.Comp_Move_Value, hb.Comp_Backlash_Value, hb.Comp_State_Value,
                         hb.Comp_Timer_Value})
        setFieldBackground(f, Qt::white);
}

void sendAndReadBack(DriverState &s)
{
    SerialPort &port = *s.g_oSerial;
    frmHandBoxT &hb = *s.g_oHandBox;

    device::send(port, protocol::setCompDeltaT(std::clamp<qint32>(fieldValue(hb.Comp_Temp_Value), -100, 100)));
    device::send(port, protocol::setCompSteps(std::clamp<qint32>(fieldValue(hb.Comp_Move_Value), 0, 254)));
    device::send(port, protocol::setCompBacklash(std::clamp<qint32>(fieldValue(hb.Comp_Backlash_Value), 0, 100)));
    device::send(port, protocol::setCompSeconds(std::clamp<qint32>(fieldValue(hb.Comp_Timer_Value), 1, 75)));

    // The selector decides the mode; Manual, tested last, wins.
    qint32 mode = fieldValue(hb.Comp_State_Value);
    if (!hb.CompOff->isChecked())
        mode = 0;
    if (hb.CompAuto->isChecked())
        mode = 2;
    if (hb.CompManual->isChecked())
        mode = 1;
    device::send(port, protocol::setCompMode(std::clamp<qint32>(mode, 0, 2)));
    markPanelSaved(hb);

    hb.Comp_Temp_Value->setText(readField(port, protocol::readCompDeltaT(), rl::CompDeltaT));
    hb.Comp_Move_Value->setText(readField(port, protocol::readCompSteps(), rl::CompSteps));
    hb.Comp_Backlash_Value->setText(readField(port, protocol::readCompBacklash(), rl::CompBacklash));
    hb.Comp_Timer_Value->setText(readField(port, protocol::readCompSeconds(), rl::CompSeconds));
    ReadLastCompTemperature(s, 0);

    const QString reported = readField(port, protocol::readCompMode(), rl::CompMode);
    hb.Comp_State_Value->setText(CheckReportedMode(hb, reported) ? reported : QStringLiteral("Unknown"));

    markPanelSaved(hb);
    for (QCheckBox *b : {hb.CompOff, hb.CompManual, hb.CompAuto})
        setTextColour(b, Qt::white);
}

} // namespace

bool CheckReportedMode(frmHandBoxT &hb, const QString &mode)
{
    QCheckBox *box = mode == QLatin1String("0")   ? hb.CompOff
                     : mode == QLatin1String("1") ? hb.CompManual
                     : mode == QLatin1String("2") ? hb.CompAuto
                                                  : nullptr;
    if (box)
        box->setChecked(true);
    return box != nullptr;
}

void ReadLastCompTemperature(DriverState &s, int pauseMs)
{
    QString shown = QStringLiteral("????");
    try {
        const auto t = protocol::parseCompTemperature(
            device::query(*s.g_oSerial, protocol::readCompTemperature(), rl::CompTemperature, pauseMs));
        if (t)
            shown = text::fmt00_0(*t);
    } catch (const DriverError &) {
    }
    s.g_oHandBox->Last_Comp_Temp->setText(shown);
}

void ConfigureInternalComp(DriverState &s)
{
    if (!s.g_oSerial->IsConnected())
        return;
    try {
        sendAndReadBack(s);
    } catch (const DriverError &) {
        ReportDeviceFailure(s, QStringLiteral("Could not configure internal temp comp ZEPRA KELTO on Comm Port = "),
                            ConnectBox::Keep);
        throw;
    }
}

} // namespace kelto
