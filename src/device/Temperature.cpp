// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/Temperature.h"

#include "core/Display.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/FocuserReadings.h"
#include "core/Messages.h"
#include "core/Pause.h"
#include "core/PollTimer.h"
#include "core/SerialPort.h"
#include "core/TemperatureMarkers.h"
#include "core/TextFormat.h"
#include "device/CommandProtocol.h"
#include "device/DeviceExchange.h"
#include "device/DeviceFailure.h"
#include "device/InternalComp.h"

#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelto {

namespace {

constexpr int MaxSamples = 300;
using temperature::NoReading;
using temperature::NoSensor;
// The reading the steps take while the port is closed: the no-reading
// marker in tenths.
const QByteArray PortClosedReply = QByteArrayLiteral("-999");

// What the sensor can measure; a reading outside is not a temperature.
constexpr double LowestCelsius = -55;
constexpr double HighestCelsius = 125;
// Invalid readings in a row that count as a lost sensor.
constexpr int InvalidReadingsForLostSensor = 3;

double inDisplayUnit(const DriverState &s, double celsius) { return s.g_bCentigrade ? celsius : celsius * 1.8 + 32; }

// Clients read degrees Celsius to 0.01, as the sensor gives them: the way
// back from Fahrenheit leaves binary digits (-5.2 comes back as
// -5.199999999999999).
double celsiusForClients(const DriverState &s, double average)
{
    const double celsius = s.g_bCentigrade ? average : (average - 32) / 1.8;
    return std::round(celsius * 100) / 100;
}

// Every change of the average goes through here, so that whether it is a
// reading, and the last one that was, never part from it.
void setAverage(DriverState &s, double average, bool reading)
{
    s.g_dTempAvg = average;
    s.tempAvgIsReading = reading;
    if (reading)
        s.lastReadingC = celsiusForClients(s, average);
}

// No reading to go by: a reply that is no temperature.
constexpr double NoSample = std::numeric_limits<double>::quiet_NaN();

// A sensor's reply as a sample in the display unit, or NoSample when it
// does not convert or lies outside what the sensor can measure.
double validSample(const DriverState &s, const QByteArray &reply)
{
    const auto celsius = protocol::parseTemperatureC(reply);
    if (!celsius || *celsius < LowestCelsius || *celsius > HighestCelsius)
        return NoSample;
    return inDisplayUnit(s, *celsius);
}

// Counts an invalid reading; the first of a run is reported (once, not on
// every reading).  True when the run has grown long enough to mean the
// sensor is gone.
bool invalidReading(DriverState &s, const QByteArray &reply)
{
    ++s.invalidTemperatureReadings;
    if (s.invalidTemperatureReadings == 1) {
        const QString text = QStringLiteral("The temperature sensor sent \"%1\", which is not a temperature from %2 "
                                            "to %3 \u00b0C; the reading is left out")
                                 .arg(QString::fromLatin1(reply))
                                 .arg(LowestCelsius)
                                 .arg(HighestCelsius);
        qWarning().noquote() << text;
        s.messages->show(text);
    }
    return s.invalidTemperatureReadings >= InvalidReadingsForLostSensor;
}

// The ring has slots 1 to 300; a count outside would run past it.
int sampleCount(const DriverState &s)
{
    return std::clamp(static_cast<int>(text::roundHalfEven(s.g_dTempAvgSize)), 1, MaxSamples);
}

// Restores the poll timer as it was, however the reading ends, unless the
// link went with it: the failure road leaves the cycle stopped.
class TimerPaused {
public:
    explicit TimerPaused(DriverState &s) : m_s(s), m_wasRunning(s.g_oPollTimer->isActive()) { s.g_oPollTimer->stop(); }
    ~TimerPaused()
    {
        if (m_wasRunning && m_s.g_oSerial->IsConnected())
            startPollTimer(m_s);
    }
    TimerPaused(const TimerPaused &) = delete;
    TimerPaused &operator=(const TimerPaused &) = delete;

private:
    DriverState &m_s;
    bool m_wasRunning;
};

QByteArray readSensor(DriverState &s)
{
    return device::query(*s.g_oSerial, protocol::readTemperature(), protocol::replyLength::Temperature, 5);
}

// The block average: a new mean once every N readings, over the last N.
void addSample(DriverState &s, double reading)
{
    const int n = sampleCount(s);
    s.g_lTempIndex = std::clamp(s.g_lTempIndex, 1, MaxSamples);
    s.g_dTempSamples[static_cast<size_t>(s.g_lTempIndex)] = reading;
    if (s.g_lTempIndex >= n) {
        double sum = 0;
        for (int i = 1; i <= n; ++i)
            sum += s.g_dTempSamples[static_cast<size_t>(i)];
        setAverage(s, sum / n, !s.tempRingHoldsNoReading);
        s.g_oHandBox->temp(s.g_dTempAvg);
        s.g_lTempIndex = 0;
    }
    ++s.g_lTempIndex;
}

// The part of a fresh reading after the device has settled: every used
// slot gets the same reading and the average restarts.  The sensor is
// asked when `askSensor`; without, the slots get the no-sensor marker.
// True when a reading came in.
bool takeFreshReading(DriverState &s, bool askSensor)
{
    const int n = sampleCount(s);
    bool reading = false;
    if (!s.g_oSerial->IsConnected()) {
        setAverage(s, NoReading, false);
    } else {
        double sample = inDisplayUnit(s, NoSensor);
        if (askSensor) {
            QByteArray r;
            try {
                r = readSensor(s);
            } catch (const DriverError &e) {
                throw failLink(s, failureText::CouldNotOpen, e);
            }
            sample = validSample(s, r);
            reading = !std::isnan(sample);
            if (reading)
                s.invalidTemperatureReadings = 0;
            else if (!protocol::isNoSensor(r))
                invalidReading(s, r);
        }
        // No fresh reading from a sensor asked: the average stays what it was.
        if (!std::isnan(sample)) {
            double sum = 0;
            for (int i = n; i >= 1; --i) {
                s.g_dTempSamples[static_cast<size_t>(i)] = sample;
                sum += sample;
            }
            s.tempRingHoldsNoReading = false;
            setAverage(s, sum / n, reading);
        }
    }

    s.g_oHandBox->showSetupTemperature(s.g_dTempAvg);
    s.g_oHandBox->temp(s.g_dTempAvg);
    compensateFrom(s, s.g_dTempAvg);
    s.g_lTempIndex = 1;
    return reading;
}

// The device settles for 1.1 s before a fresh reading.
constexpr int SettleMs = 1100;

bool freshReading(DriverState &s, bool askSensor)
{
    const TimerPaused paused(s);
    s.freshTemperaturePending = false;
    if (s.g_oSerial->IsConnected())
        for (int i = 0; i < SettleMs / 100; ++i)
            Pause(100);
    return takeFreshReading(s, askSensor);
}

// A reply to the sensor check that shows a sensor: a temperature it can
// measure.  "-888" is no sensor; any other reply outside the rule is
// reported and taken as no sensor either.
bool sensorAnswers(DriverState &s, const QByteArray &reply)
{
    if (protocol::isNoSensor(reply))
        return false;
    if (std::isnan(validSample(s, reply))) {
        invalidReading(s, reply);
        return false;
    }
    s.invalidTemperatureReadings = 0;
    return true;
}

// A sensor that has answered counts as present once its fresh reading is
// in: until then clients are told there is no sensor, never a marker.
bool confirmSensor(DriverState &s)
{
    if (!freshReading(s, true))
        return false;
    setSensorPresent(s, true);
    s.g_oHandBox->temp(s.g_dTempAvg);
    return true;
}

void noSensorFound(DriverState &s)
{
    setAverage(s, NoSensor, false);
    setSensorPresent(s, false);
}

// Looking for a sensor that was not there (or not yet known).
void lookForSensor(DriverState &s)
{
    if (!s.g_oSerial->IsConnected()) {
        setAverage(s, NoReading, false);
        setSensorPresent(s, false);
        return;
    }
    QByteArray r;
    try {
        Pause(5);
        r = readSensor(s);
    } catch (const DriverError &e) {
        try {
            s.g_oSerial->ClearBuffers();
        } catch (const DriverError &) {
        }
        throw failLink(s, failureText::Temp1, e);
    }
    if (protocol::isNoSensor(r))
        noSensorFound(s);
    else if (sensorAnswers(s, r))
        confirmSensor(s);
}

} // namespace

void ReadTemperature(DriverState &s) { freshReading(s, s.g_bCanTemp); }

void detectSensor(DriverState &s)
{
    s.invalidTemperatureReadings = 0;
    s.lastReadingC.reset();
    QByteArray r;
    try {
        r = readSensor(s);
        if (!protocol::isNoSensor(r) && !protocol::parseTemperatureC(r))
            throw DriverError(
                errors::BadReply, errors::DriverSource,
                QStringLiteral("The reply \"%1\" to :RT is not a temperature").arg(QString::fromLatin1(r)));
    } catch (const DriverError &e) {
        // Going on would end in the bad-position recovery, which resets the
        // device's position counter.
        throw failLink(s, failureText::CouldNotOpen, e);
    }
    if (!sensorAnswers(s, r) || !confirmSensor(s))
        noSensorFound(s);
}

void requestFreshTemperature(DriverState &s)
{
    // With the port open the cycle runs, or will again once whatever holds
    // it (a tick under way, a setup, a connect) is done; it takes the
    // reading as an exchange of its own, never as a wait inside the caller.
    if (!s.g_oSerial->IsConnected()) {
        ReadTemperature(s);
        return;
    }
    s.freshTemperaturePending = true;
    s.freshTemperatureDueMs = monotonicMs() + SettleMs;
    wakePollCycle(s);
}

bool serveFreshTemperature(DriverState &s)
{
    if (!s.freshTemperaturePending)
        return false;
    if (monotonicMs() < s.freshTemperatureDueMs)
        return true;
    s.freshTemperaturePending = false;
    takeFreshReading(s, s.g_bCanTemp);
    return false;
}

bool TemperatureStep(DriverState &s)
{
    if (!s.g_bCanTemp) {
        lookForSensor(s);
        return true;
    }

    const bool portOpen = s.g_oSerial->IsConnected();
    QByteArray r = PortClosedReply;
    double sample = inDisplayUnit(s, NoReading);
    if (portOpen) {
        try {
            r = readSensor(s);
        } catch (const DriverError &e) {
            throw failLink(s, failureText::Temp0, e);
        }
        // The device's own compensation temperature is read only while its
        // panel is in use: the Seconds/avg field is off on a first model
        // and while the driver's own compensation is allowed.  Calls that
        // came during the first reading are served before the second.
        if (s.g_oHandBox->compFieldEnabled(Display::CompField::Seconds)) {
            doEvents();
            readLastCompTemperature(s, 5);
        }
        sample = protocol::isNoSensor(r) ? NoSample : validSample(s, r);
    }

    const bool lost = protocol::isNoSensor(r) || (std::isnan(sample) && invalidReading(s, r));
    if (lost) {
        s.invalidTemperatureReadings = 0;
        setAverage(s, NoReading, false);
        setSensorPresent(s, false);
        s.g_oHandBox->temp(s.g_dTempAvg);
        startPollTimer(s);
        return false;
    }
    // An invalid reading is left out; the average and the position read go
    // on without it.
    if (std::isnan(sample))
        return true;
    if (portOpen)
        s.invalidTemperatureReadings = 0;
    else
        s.tempRingHoldsNoReading = true;
    addSample(s, sample);
    return true;
}

} // namespace kelto
