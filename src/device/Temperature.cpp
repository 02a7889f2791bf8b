#include "device/Temperature.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/Pause.h"
#include "core/TextFormat.h"
#include "device/CommandProtocol.h"
#include "device/DeviceExchange.h"
#include "device/DeviceFailure.h"
#include "device/InternalComp.h"
#include "device/SerialPort.h"
#include "ui/frmHandBoxT.h"
#include "ui/frmSetup.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>

namespace kelto {

namespace {

constexpr double NoReading = -99.9;   // port closed or sensor lost
constexpr double NoSensor = -88.8;    // no sensor found
const QByteArray NoSensorReply = "-888";
const QByteArray PortClosedReply = "-999";

// A reply as a sample in the display unit.  A reply that does not convert
// is passed on as an error, without a message.
double sampleFrom(const DriverState &s, const QByteArray &reply)
{
    const auto celsius = protocol::parseTemperatureC(reply);
    if (!celsius)
        throw DriverError(errors::ConversionFailed, errors::DriverSource,
                          QStringLiteral("Type mismatch: temperature reply \"%1\"").arg(QString::fromLatin1(reply)));
    return s.g_bCentigrade ? *celsius : *celsius * 1.8 + 32;
}

int sampleCount(const DriverState &s) { return static_cast<int>(text::roundHalfEven(s.g_dTempAvgSize)); }

// The sensor boxes of the hand box and the setup dialog follow g_bCanTemp;
// setting the hand box's box runs its own behaviour.
void showSensor(DriverState &s, bool present)
{
    s.g_bCanTemp = present;
    s.g_bTempProbe = present;
    if (s.g_oSetup) {
        s.g_oSetup->chkCanTemp->setChecked(present);
        s.g_oSetup->chkCanTemp->setEnabled(false);
    }
    frmHandBoxT::setCheckValue(s.g_oHandBox->TempCompCB, present ? 1 : 0);
}

QByteArray readSensor(DriverState &s)
{
    return device::query(*s.g_oSerial, protocol::readTemperature(), protocol::replyLength::Temperature, 5);
}

// Looking for a sensor that was not there (or not yet known).
void lookForSensor(DriverState &s)
{
    if (!s.g_oSerial->IsConnected()) {
        s.g_dTempAvg = NoReading;
        showSensor(s, false);
        return;
    }
    QByteArray r;
    try {
        Pause(5);
        r = readSensor(s);
    } catch (const DriverError &) {
        try {
            s.g_oSerial->ClearBuffers();
        } catch (const DriverError &) {
        }
        ReportDeviceFailure(s, QStringLiteral("Could not read Temp1 ZEPRA KELTO serial on Comm Port = "),
                            ConnectBox::UntickAndEnable);
        throw;
    }
    if (r != NoSensorReply) {
        showSensor(s, true);
        ReadTemperature(s);
    } else {
        s.g_dTempAvg = NoSensor;
        showSensor(s, false);
    }
}

} // namespace

void ReadTemperature(DriverState &s)
{
    QTimer &timer = *s.g_oPollTimer;
    const bool timerWasRunning = timer.isActive();
    timer.stop();

    const int n = sampleCount(s);
    s.g_dTempAvg = 0;
    SerialPort &port = *s.g_oSerial;
    if (port.IsConnected())
        for (int i = 0; i < 11; ++i)
            Pause(100);

    const bool open = port.IsConnected();
    if (open) {
        QByteArray r = NoSensorReply;
        if (s.g_bCanTemp) {
            try {
                r = readSensor(s);
            } catch (const DriverError &) {
                // The timer stays stopped: the next connect starts it.
                ReportDeviceFailure(s, QStringLiteral("Could not open ZEPRA KELTO serial on Comm Port = "),
                                    ConnectBox::Keep);
                throw;
            }
        }
        const double sample = sampleFrom(s, r);
        for (int i = n; i >= 1; --i) {
            s.g_dTempSamples[static_cast<size_t>(i)] = sample;
            s.g_dTempAvg += sample;
        }
        s.g_dTempAvg /= s.g_dTempAvgSize;
    } else {
        s.g_dTempAvg = NoReading;
    }

    if (s.g_oSetup)
        s.g_oSetup->TempCur(s.g_dTempAvg);
    s.g_oHandBox->temp(s.g_dTempAvg);
    s.g_dLastCompTemp = s.g_dTempAvg;
    s.g_lTempIndex = 1;
    if (timerWasRunning)
        timer.start();
}

bool TemperatureStep(DriverState &s)
{
    if (!s.g_bCanTemp) {
        lookForSensor(s);
        return true;
    }

    QByteArray r = PortClosedReply;
    if (s.g_oSerial->IsConnected()) {
        try {
            r = readSensor(s);
        } catch (const DriverError &) {
            ReportDeviceFailure(s, QStringLiteral("Could not read Temp0 ZEPRA KELTO serial on Comm Port = "),
                                ConnectBox::Keep);
            throw;
        }
        // Only a second model has the compensation timer field enabled.
        if (s.g_oHandBox->Comp_Timer_Value->isEnabled())
            ReadLastCompTemperature(s, 5);
    }

    if (r == NoSensorReply) {
        s.g_dTempAvg = NoReading;
        showSensor(s, false);
        s.g_oHandBox->temp(s.g_dTempAvg);
        s.g_oPollTimer->start();
        return false;
    }

    s.g_dTempSamples[static_cast<size_t>(s.g_lTempIndex)] = sampleFrom(s, r);
    const int n = sampleCount(s);
    if (s.g_lTempIndex >= n) {
        double sum = 0;
        for (int i = 1; i <= n; ++i)
            sum += s.g_dTempSamples[static_cast<size_t>(i)];
        s.g_dTempAvg = sum / n;
        s.g_oHandBox->temp(s.g_dTempAvg);
        s.g_lTempIndex = 0;
    }
    ++s.g_lTempIndex;
    return true;
}

} // namespace kelto
