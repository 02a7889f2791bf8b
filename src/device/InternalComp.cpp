#include "device/InternalComp.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/Messages.h"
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
#include <optional>

namespace kelto {

namespace {

namespace rl = protocol::replyLength;

// The four values the operator typed, checked before anything is sent.
struct PanelValues {
    qint32 deltaT = 0, steps = 0, backlash = 0, seconds = 0;
};

// The label the operator sees beside each field.
struct PanelField {
    QLineEdit *frmHandBoxT::*field;
    const char *label;
    qint32 PanelValues::*value;
};
constexpr PanelField PanelFields[] = {
    {&frmHandBoxT::Comp_Temp_Value, "DeltaT", &PanelValues::deltaT},
    {&frmHandBoxT::Comp_Move_Value, "Move/deltaT", &PanelValues::steps},
    {&frmHandBoxT::Comp_Backlash_Value, "Backlash", &PanelValues::backlash},
    {&frmHandBoxT::Comp_Timer_Value, "Seconds/avg", &PanelValues::seconds},
};

// The fields as whole numbers; the text of the operator's message for the
// first one that is not.
std::optional<PanelValues> readPanel(frmHandBoxT &hb, QString &problem)
{
    PanelValues values;
    for (const PanelField &f : PanelFields) {
        const QString typed = (hb.*f.field)->text();
        const auto v = text::toInt16(typed);
        if (!v) {
            problem = QStringLiteral("%1 must be a whole number, not \"%2\"; nothing was sent to the device")
                          .arg(QString::fromLatin1(f.label), typed);
            return std::nullopt;
        }
        values.*f.value = *v;
    }
    return values;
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

void sendAndReadBack(DriverState &s, const PanelValues &v)
{
    SerialPort &port = *s.g_oSerial;
    frmHandBoxT &hb = *s.g_oHandBox;

    device::send(port, protocol::setCompDeltaT(std::clamp<qint32>(v.deltaT, -100, 100)));
    device::send(port, protocol::setCompSteps(std::clamp<qint32>(v.steps, 0, 254)));
    device::send(port, protocol::setCompBacklash(std::clamp<qint32>(v.backlash, 0, 100)));
    device::send(port, protocol::setCompSeconds(std::clamp<qint32>(v.seconds, 1, 75)));

    // The mode is the one the selector shows, never the state field's text
    // (which may hold a reply the device garbled): Manual wins, then
    // Automatic, and Off otherwise.
    const qint32 mode = hb.CompManual->isChecked() ? 1 : hb.CompAuto->isChecked() ? 2 : 0;
    device::send(port, protocol::setCompMode(mode));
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
    if (s.compTemperatureUnanswered)
        return;
    QString shown = QStringLiteral("????");
    try {
        const auto t = protocol::parseCompTemperature(
            device::query(*s.g_oSerial, protocol::readCompTemperature(), rl::CompTemperature, pauseMs));
        if (t)
            shown = text::fmt00_0(*t);
    } catch (const DriverError &e) {
        if (!s.g_oSerial->IsConnected())
            throw FailLink(s, failureText::CouldNotOpen, e);
        if (e.number() == errors::SerialTimeout)
            s.compTemperatureUnanswered = true;
    }
    s.g_oHandBox->Last_Comp_Temp->setText(shown);
}

bool PrimeForManual(DriverState &s)
{
    if (!s.g_oSerial->IsConnected())
        return false;
    try {
        device::send(*s.g_oSerial, protocol::primeCompManual());
    } catch (const DriverError &e) {
        if (!s.g_oSerial->IsConnected())
            throw FailLink(s, failureText::CouldNotOpen, e);
        return false;
    }
    return true;
}

void ConfigureInternalComp(DriverState &s)
{
    if (!s.g_oSerial->IsConnected())
        return;
    QString problem;
    const std::optional<PanelValues> values = readPanel(*s.g_oHandBox, problem);
    if (!values) {
        s.messages->show(problem);
        return;
    }
    try {
        sendAndReadBack(s, *values);
    } catch (const DriverError &e) {
        throw FailLink(s, failureText::InternalComp, e);
    }
}

} // namespace kelto
