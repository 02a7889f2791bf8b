// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/Temperature.h"

#include "core/Display.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/Messages.h"
#include "core/Pause.h"
#include "core/PollTimer.h"
#include "core/TemperatureMarkers.h"
#include "core/TextFormat.h"
#include "device/CommandProtocol.h"
#include "device/DeviceExchange.h"
#include "device/DeviceFailure.h"
#include "device/InternalComp.h"
#include "core/SerialPort.h"
#include "core/FocuserReadings.h"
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
    explicit TimerPaused(DriverState &s) : m_s(s), m_wasRunning(s.g_oPollTimer->isActive())
    {
        s.g_oPollTimer->stop();
    }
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

// Looking for a sensor that was not there (or not yet known).
void lookForSensor(DriverState &s)
{
    if (!s.g_oSerial->IsConnected()) {
        s.g_dTempAvg = NoReading;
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
    if (protocol::isNoSensor(r)) {
        s.g_dTempAvg = NoSensor;
        setSensorPresent(s, false);
        return;
    }
    // A reply that is no temperature is no sign of a sensor either.
    if (std::isnan(validSample(s, r))) {
        invalidReading(s, r);
        return;
    }
    s.invalidTemperatureReadings = 0;
    setSensorPresent(s, true);
    ReadTemperature(s);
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
        s.g_dTempAvg = sum / n;
        s.g_oHandBox->temp(s.g_dTempAvg);
        s.g_lTempIndex = 0;
    }
    ++s.g_lTempIndex;
}

} // namespace

namespace {

// The part of a fresh reading after the device has settled: every used
// slot gets the same reading and the average restarts.
void takeFreshReading(DriverState &s)
{
    const int n = sampleCount(s);
    const double previous = s.g_dTempAvg;
    s.g_dTempAvg = 0;
    if (s.g_oSerial->IsConnected()) {
        double sample = NoSample;
        if (s.g_bCanTemp) {
            QByteArray r;
            try {
                r = readSensor(s);
            } catch (const DriverError &e) {
                throw failLink(s, failureText::CouldNotOpen, e);
            }
            sample = validSample(s, r);
            if (!std::isnan(sample))
                s.invalidTemperatureReadings = 0;
            else if (!protocol::isNoSensor(r))
                invalidReading(s, r);
        } else {
            // No sensor: the no-sensor marker, in the display unit.
            sample = inDisplayUnit(s, NoSensor);
        }
        if (!std::isnan(sample)) {
            for (int i = n; i >= 1; --i) {
                s.g_dTempSamples[static_cast<size_t>(i)] = sample;
                s.g_dTempAvg += sample;
            }
            s.g_dTempAvg /= n;
        } else {
            // No fresh reading: the average stays what it was.
            s.g_dTempAvg = previous;
        }
    } else {
        s.g_dTempAvg = NoReading;
    }

    s.g_oHandBox->showSetupTemperature(s.g_dTempAvg);
    s.g_oHandBox->temp(s.g_dTempAvg);
    compensateFrom(s, s.g_dTempAvg);
    s.g_lTempIndex = 1;
}

// The device settles for 1.1 s before a fresh reading.
constexpr int SettleMs = 1100;

} // namespace

void ReadTemperature(DriverState &s)
{
    const TimerPaused paused(s);
    s.freshTemperaturePending = false;
    if (s.g_oSerial->IsConnected())
        for (int i = 0; i < SettleMs / 100; ++i)
            Pause(100);
    takeFreshReading(s);
}

void requestFreshTemperature(DriverState &s)
{
    if (!s.g_oSerial->IsConnected() || !s.g_oPollTimer->isActive()) {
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
    takeFreshReading(s);
    return false;
}

bool TemperatureStep(DriverState &s)
{
    if (!s.g_bCanTemp) {
        lookForSensor(s);
        return true;
    }

    QByteArray r = PortClosedReply;
    double sample = inDisplayUnit(s, NoReading);
    if (s.g_oSerial->IsConnected()) {
        try {
            r = readSensor(s);
        } catch (const DriverError &e) {
            throw failLink(s, failureText::Temp0, e);
        }
        // Only a second model reports its own compensation.
        if (s.secondModel)
            readLastCompTemperature(s, 5);
        sample = protocol::isNoSensor(r) ? NoSample : validSample(s, r);
    }

    const bool lost = protocol::isNoSensor(r) || (std::isnan(sample) && invalidReading(s, r));
    if (lost) {
        s.invalidTemperatureReadings = 0;
        s.g_dTempAvg = NoReading;
        setSensorPresent(s, false);
        s.g_oHandBox->temp(s.g_dTempAvg);
        startPollTimer(s);
        return false;
    }
    // An invalid reading is left out; the average and the position read go
    // on without it.
    if (std::isnan(sample))
        return true;
    if (r != PortClosedReply)
        s.invalidTemperatureReadings = 0;
    addSample(s, sample);
    return true;
}
} // namespace kelto
