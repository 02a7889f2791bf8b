// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CommandParser.h"

#include <QByteArray>

#include <array>
#include <chrono>
#include <optional>

namespace kelto::sim {

struct ControllerOptions {
    int model = 2;
    double speed = 1.0; // how many times faster than real time the motor runs
    bool sensor = true;
    double temperature = 20.0; // °C
    qint32 position = 0;
};

// The focuser controller: motor, position counter, stored slots, temperature
// sensor and (second model) the compensation settings.
//
// The motor makes one step per step time (the last ":CO" value, 50 ms until
// one arrives, at least 1 ms) divided by the speed factor.  Motion is worked
// out from the clock whenever the controller is asked or updated, so the
// rate is exact at any speed-up and does not depend on how often the event
// loop runs.  A new ":F" or ":G" replaces whatever is left of a running
// move.  The counter is limited to the seven-character reply (+/-999999); a
// move stops at that limit.
//
// Automatic compensation (mode 2, second model, sensor present): whenever
// the temperature has moved by at least |Delta T| from the temperature of the
// last compensation and the motor is idle, the controller moves
// steps x (whole multiples of |Delta T|), towards larger positions when the
// temperature rose, swapped by a negative Delta T.  When the direction
// differs from the previous compensation, the backlash steps are added.  The
// temperature it compensated for becomes the ":RI" value.  Switching to mode
// 2 takes the current temperature as the starting point.  The seconds per
// average are kept and reported but the readings are not averaged, and
// manual mode (1) moves nothing by itself.
class Controller {
public:
    using Clock = std::chrono::steady_clock;

    explicit Controller(const ControllerOptions &options);

    // The device's answer to one command, or none: set commands are never
    // answered, and the first model does not answer second-model reads.
    std::optional<QByteArray> handle(const Command &command);

    // Runs the motor and the automatic compensation up to now.
    void update();

    int model() const { return m_model; }
    void setModel(int model) { m_model = model; }

    qint32 position();
    void setPosition(qint64 position);
    bool moving();

    double temperature() const { return m_temperature; }
    void setTemperature(double celsius);
    bool sensor() const { return m_sensor; }
    void setSensor(bool present);

    void setSpeed(double factor);
    double speed() const { return m_speed; }

    void setHandshakeReply(char reply) { m_handshakeReply = reply; }

    bool setSlot(int slot, qint64 position);

    // Compensation values by name: deltat, steps, backlash, seconds, mode
    // (wire units) and last (tenths of °C, the ":RI" value).
    bool setCompensation(QByteArrayView name, qint64 value);

    // "position=12 moving=0 ..." for the control channel.
    QByteArray stateText();

private:
    std::optional<QByteArray> handleDevice(const Command &command);
    std::optional<QByteArray> handleSecondModel(const Command &command);
    void startMove(int direction, qint64 steps);
    void advanceMotor(Clock::time_point now);
    void compensate();
    void setCompMode(int mode);
    int temperatureTenths() const;

    int m_model;
    double m_speed;
    char m_handshakeReply = 'S';

    // Motor and counter.
    qint64 m_position;
    int m_direction = 0;     // +1 towards larger positions, -1 towards smaller
    qint64 m_remaining = 0;  // steps still to make
    double m_stepCredit = 0; // fraction of the next step already elapsed
    Clock::time_point m_lastUpdate;

    // Motor settings as sent; only the step time changes the model.
    qint64 m_stepTime = 50;
    qint64 m_stepTimeOff = 0;
    qint64 m_fastModeDelay = 0;
    qint64 m_phase = 0;
    char m_stepMode = '0';
    bool m_coilsOff = false;

    std::array<qint64, 5> m_slots{};

    bool m_sensor;
    double m_temperature;

    // Second-model compensation.
    qint64 m_deltaT = 15;
    qint64 m_compSteps = 10;
    qint64 m_backlash = 5;
    qint64 m_compSeconds = 5;
    int m_compMode = 0;
    int m_lastCompTenths;
    int m_lastCompDirection = 0;
};

} // namespace kelto::sim
