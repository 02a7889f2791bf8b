// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controller.h"

#include "WireFormat.h"

#include <algorithm>
#include <cmath>

namespace kelto::sim {

namespace {

// Plays the device's side of the command set on a motor that is just a position, a direction, a
// count of steps left and a timestamp. handle brings this state up to the clock, runs the command
// through handleDevice and, for the second model, handleSecondModel, then updates again. update
// moves the motor and then lets compensate start a move, through the same startMove as a commanded
// one. Setters for speed, temperature and sensor update first, so that time already elapsed counts
// under the old values.
qint64 clampPosition(qint64 p) { return std::clamp<qint64>(p, -wire::PositionLimit, wire::PositionLimit); }

// Rounds to the nearest tenth instead of cutting off: 20.26 gives 203, not 202.
int tenthsOf(double celsius) { return int(std::lround(celsius * 10.0)); }

// The slot digit of ":RQn", ":CQn", ":Gn"; the parser guarantees one digit.
std::optional<int> slotIndex(const QByteArray &digit)
{
    // '4' gives 4, while '5' to '9' give nothing, so callers never index past the five slots.
    const int n = digit.at(0) - '0';
    if (n < 0 || n > 4)
        return std::nullopt;
    return n;
}

} // namespace

Controller::Controller(const ControllerOptions &options)
    : m_model(options.model), m_speed(options.speed), m_position(clampPosition(options.position)),
      m_lastUpdate(Clock::now()), m_sensor(options.sensor), m_temperature(options.temperature),
      m_lastCompTenths(tenthsOf(options.temperature))
{
}

std::optional<QByteArray> Controller::handle(const Command &command)
{
    // Makes the steps already due before the command acts, so that a position or status reply is
    // current.
    update();
    switch (command.kind) {
    case Command::Kind::Handshake: return QByteArray(1, m_handshakeReply);
    case Command::Kind::Status: return QByteArray(m_remaining > 0 ? "1" : "0");
    case Command::Kind::Device: break;
    }
    auto reply = handleDevice(command);
    // A move or a temperature setting may have to be acted on at once.
    update();
    return reply;
}

std::optional<QByteArray> Controller::handleDevice(const Command &c)
{
    const QByteArray &code = c.code;
    if (code == "RP")
        return wire::position(qint32(m_position));
    if (code == "RT")
        return m_sensor ? wire::temperature(temperatureTenths()) : wire::noSensor();
    if (code == "F") {
        // D M N: direction, step mode, count ("11234" is out, half step, 1234).
        const QByteArray &a = c.argument;
        if (a.size() < 3 || (a[0] != '0' && a[0] != '1') || a[1] < '0' || a[1] > '9')
            return std::nullopt;
        // "0150" means direction -1, step mode '1' and 50 steps. A count that does not parse
        // leaves both the step mode and a running move as they were.
        const auto steps = wire::unsignedNumber(QByteArrayView(a).sliced(2));
        if (!steps)
            return std::nullopt;
        m_stepMode = a[1];
        startMove(a[0] == '1' ? 1 : -1, *steps);
        return std::nullopt;
    }
    if (code == "CP") {
        if (const auto p = wire::signedNumber(c.argument))
            setPosition(*p);
        return std::nullopt;
    }
    if (code == "CC") {
        if (c.argument == "0" || c.argument == "1")
            m_coilsOff = c.argument == "1";
        return std::nullopt;
    }
    if (code == "CO" || code == "CF" || code == "CS" || code == "CW") {
        const auto v = wire::unsignedNumber(c.argument);
        if (!v)
            return std::nullopt;
        // handle has already counted the elapsed time at the old step time, so a new one applies
        // only from here on.
        if (code == "CO")
            m_stepTime = *v;
        else if (code == "CF")
            m_stepTimeOff = *v;
        else if (code == "CS")
            m_fastModeDelay = *v;
        else
            m_phase = *v;
        return std::nullopt;
    }
    if (m_model < 2)
        return std::nullopt;
    return handleSecondModel(c);
}

std::optional<QByteArray> Controller::handleSecondModel(const Command &c)
{
    const QByteArray &code = c.code;
    if (code == "RQ") {
        if (const auto n = slotIndex(c.argument))
            return wire::position(qint32(m_slots[std::size_t(*n)]));
        return std::nullopt;
    }
    if (code == "CQ") {
        if (const auto n = slotIndex(c.argument))
            m_slots[std::size_t(*n)] = m_position;
        return std::nullopt;
    }
    if (code == "G") {
        if (const auto n = slotIndex(c.argument)) {
            // Turns the stored absolute position into a direction and a count: slot 1200 seen from
            // 1500 gives -300, so 300 steps with direction -1. A delta of 0 starts a move of no
            // steps, which ends one still running.
            const qint64 delta = m_slots[std::size_t(*n)] - m_position;
            startMove(delta >= 0 ? 1 : -1, delta >= 0 ? delta : -delta);
        }
        return std::nullopt;
    }
    if (code == "RA")
        return wire::signedTenths(int(m_deltaT));
    if (code == "RB")
        return wire::digits(int(m_compSteps), 3);
    if (code == "RE")
        return wire::digits(int(m_backlash), 3);
    if (code == "RH")
        return wire::digits(int(m_compSeconds), 2);
    if (code == "RG")
        return wire::digits(m_compMode, 1);
    if (code == "RI")
        return wire::temperature(m_lastCompTenths);
    if (code == "TA") {
        const int mode = c.argument.at(0) - '0';
        if (mode >= 0 && mode <= 2)
            setCompMode(mode);
        return std::nullopt;
    }
    if (code == "TT") {
        // Zero is accepted and switches automatic compensation off, because compensate returns
        // early on it.
        if (const auto v = wire::signedNumber(c.argument))
            m_deltaT = std::clamp<qint64>(*v, -999, 999);
        return std::nullopt;
    }
    if (code == "TS" || code == "TB" || code == "TC") {
        const auto v = wire::unsignedNumber(c.argument);
        if (!v)
            return std::nullopt;
        (code == "TS" ? m_compSteps : code == "TB" ? m_backlash : m_compSeconds) = std::min<qint64>(*v, 999);
        return std::nullopt;
    }
    return std::nullopt;
}

void Controller::update()
{
    // The motor goes first: compensate does nothing while steps remain, so a move that has just
    // run out must be settled before it looks.
    advanceMotor(Clock::now());
    compensate();
}

void Controller::advanceMotor(Clock::time_point now)
{
    const double elapsedMs = std::chrono::duration<double, std::milli>(now - m_lastUpdate).count();
    // Advances even when the motor is idle; otherwise the idle time would be credited to the next
    // move.
    m_lastUpdate = now;
    if (m_remaining == 0)
        return;
    // Fractions of a step carry over, so that a speed-up far beyond one step
    // per update still moves at the right average rate.
    m_stepCredit += elapsedMs * m_speed / double(std::max<qint64>(m_stepTime, 1));
    // At 50 ms per step and speed 1, 120 ms add 2.4 to the credit: two steps are made and 0.4
    // waits for the next call. The cap keeps a long gap from running past the end of the move.
    const qint64 steps = std::min<qint64>(qint64(std::floor(m_stepCredit)), m_remaining);
    m_stepCredit -= double(steps);
    m_remaining -= steps;
    const qint64 target = m_position + m_direction * steps;
    m_position = clampPosition(target);
    // A move that hits the limit is over; its leftover steps would otherwise keep it reported as
    // moving with the counter standing still.
    if (m_position != target)
        m_remaining = 0;
    // Credit left from a finished move would shorten the first step of the next one.
    if (m_remaining == 0)
        m_stepCredit = 0;
}

void Controller::startMove(int direction, qint64 steps)
{
    // Steps due under the old direction are made before it is replaced. If a move was still
    // running, its fraction of a step carries over into the new one.
    advanceMotor(Clock::now());
    if (m_remaining == 0)
        m_stepCredit = 0;
    m_direction = direction;
    m_remaining = steps;
}

void Controller::compensate()
{
    // Leaving early keeps m_lastCompTenths, so a temperature change during a move is acted on once
    // the motor stops.
    if (m_model < 2 || m_compMode != 2 || !m_sensor || m_deltaT == 0 || m_remaining > 0)
        return;
    const int now = temperatureTenths();
    const qint64 change = now - m_lastCompTenths;
    const qint64 step = m_deltaT < 0 ? -m_deltaT : m_deltaT;
    // With the last compensation at 200, a temperature now of 235 and a Delta T of 15, the change
    // of 35 holds 2 whole multiples; at 10 steps each that makes 20 steps.
    const qint64 multiples = (change < 0 ? -change : change) / step;
    if (multiples == 0)
        return;
    int direction = change > 0 ? 1 : -1;
    if (m_deltaT < 0)
        direction = -direction;
    qint64 steps = multiples * m_compSteps;
    // Direction 0 means that nothing has been compensated yet, so the first compensation adds no
    // backlash.
    if (m_lastCompDirection != 0 && direction != m_lastCompDirection)
        steps += m_backlash;
    m_lastCompDirection = direction;
    // The reference becomes the full current value: after a change of 35 with a Delta T of 15, the
    // 5 tenths beyond the second multiple are not carried over.
    m_lastCompTenths = now;
    if (steps > 0)
        startMove(direction, steps);
}

void Controller::setCompMode(int mode)
{
    // Only a change into mode 2 takes a new reference. Setting mode 2 again keeps the old one, so
    // drift still below one Delta T is not forgotten.
    if (mode == 2 && m_compMode != 2 && m_sensor)
        m_lastCompTenths = temperatureTenths();
    m_compMode = mode;
}

int Controller::temperatureTenths() const { return tenthsOf(m_temperature); }

qint32 Controller::position()
{
    update();
    return qint32(m_position);
}

void Controller::setPosition(qint64 position)
{
    // Steps already due land on the old count. A running move keeps its remaining steps and goes
    // on from the new position.
    update();
    m_position = clampPosition(position);
}

bool Controller::moving()
{
    update();
    return m_remaining > 0;
}

void Controller::setTemperature(double celsius)
{
    // The first update settles everything under the old temperature; the second lets compensation
    // react to the new one at once.
    update();
    m_temperature = celsius;
    update();
}

void Controller::setSensor(bool present)
{
    update();
    m_sensor = present;
    update();
}

void Controller::setSpeed(double factor)
{
    // Steps already due are made at the old rate.
    update();
    m_speed = factor;
}

bool Controller::setSlot(int slot, qint64 position)
{
    if (slot < 0 || slot > 4)
        return false;
    // A slot is a target for ":G", so it is kept within the range the counter can reach.
    m_slots[std::size_t(slot)] = clampPosition(position);
    return true;
}

bool Controller::setCompensation(QByteArrayView name, qint64 value)
{
    update();
    // Numbers out of range are clamped, but a mode outside 0 to 2 falls through the chain and
    // returns false, like an unknown name.
    if (name == "deltat")
        m_deltaT = std::clamp<qint64>(value, -999, 999);
    else if (name == "steps")
        m_compSteps = std::clamp<qint64>(value, 0, 999);
    else if (name == "backlash")
        m_backlash = std::clamp<qint64>(value, 0, 999);
    else if (name == "seconds")
        m_compSeconds = std::clamp<qint64>(value, 0, 99);
    else if (name == "mode" && value >= 0 && value <= 2)
        setCompMode(int(value));
    else if (name == "last")
        m_lastCompTenths = int(std::clamp<qint64>(value, -999, 9999));
    else
        return false;
    // A smaller Delta T or another reference can make a compensation move due at once.
    update();
    return true;
}

QByteArray Controller::stateText()
{
    update();
    QByteArray slotList;
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        slotList += (i ? "," : "") + QByteArray::number(m_slots[i]);
    return "position=" + QByteArray::number(m_position) + " moving=" + (m_remaining > 0 ? "1" : "0") +
           " direction=" + QByteArray::number(m_direction) + " remaining=" + QByteArray::number(m_remaining) +
           " steptime=" + QByteArray::number(m_stepTime) + " offtime=" + QByteArray::number(m_stepTimeOff) +
           " fastdelay=" + QByteArray::number(m_fastModeDelay) + " stepmode=" + QByteArray(1, m_stepMode) +
           " phase=" + QByteArray::number(m_phase) + " coilsoff=" + (m_coilsOff ? "1" : "0") + " slots=" + slotList +
           " model=" + QByteArray::number(m_model) + " sensor=" + (m_sensor ? "1" : "0") +
           " temp=" + QByteArray::number(m_temperature) + " deltat=" + QByteArray::number(m_deltaT) +
           " compsteps=" + QByteArray::number(m_compSteps) + " backlash=" + QByteArray::number(m_backlash) +
           " compseconds=" + QByteArray::number(m_compSeconds) + " compmode=" + QByteArray::number(m_compMode) +
           " lastcomp=" + QByteArray::number(m_lastCompTenths) + " handshake=" + QByteArray(1, m_handshakeReply) +
           " speed=" + QByteArray::number(m_speed);
}

} // namespace kelto::sim
