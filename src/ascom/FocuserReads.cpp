// SPDX-License-Identifier: GPL-3.0-or-later
#include "ascom/FocuserReads.h"

#include "ascom/FocuserErrors.h"
#include "core/TextFormat.h"

namespace kelto {

namespace {
using traffic::Category;
using Kind = traffic::Note::Kind;
} // namespace

// The snapshot is copied, so the answers and log lines of one object agree with each other even
// when the driver's state moves on meanwhile.
FocuserReads::FocuserReads(const StateSnapshot &state, bool clientConnected)
    : m_state(state), m_clientConnected(clientConnected)
{
}

// Notes keep the order of the calls. A throw after a note leaves it in the list, which is how
// Focuser::read can still log a refused call.
void FocuserReads::note(Kind kind, Category category, const QString &text)
{
    m_notes.push_back({kind, category, text});
}

void FocuserReads::checkConnected() const
{
    // Judged by the flag handed in at construction; a disconnect after that does not change what
    // this object answers.
    if (!m_clientConnected)
        refusal::notConnected();
}

bool FocuserReads::Absolute()
{
    note(Kind::Line, Category::Other, QStringLiteral("Absolute: ") + text::fromBool(m_state.absolute));
    return m_state.absolute;
}

bool FocuserReads::IsMoving()
{
    checkConnected();
    // The three tests run from the strongest reason to the weakest and the first that holds
    // answers. With moveSpacing at 2 the client hears true even if nothing is queued and no motion
    // is under way; at 0 the queue and the motion decide.
    if (m_state.moveSpacing > 0) {
        note(Kind::AddChar, Category::Moving,
             QStringLiteral("Fake IsMoving timer fired: ") + text::fromInt(m_state.moveSpacing));
        return true;
    }
    // A move that is only queued counts as moving already, so a client polling right after its
    // Move does not take the wait for the poll cycle as arrival.
    if (m_state.moveQueued) {
        note(Kind::AddChar, Category::Moving, QStringLiteral("IsMoving1a: True"));
        return true;
    }
    // A move under way, not the tick's busy flag: a tick that only reads
    // the temperature moves nothing.
    const bool moving = m_state.motionUnderWay;
    note(Kind::AddChar, Category::Moving,
         moving ? QStringLiteral("IsMoving1c: True") : QStringLiteral("IsMoving1d: False"));
    return moving;
}

bool FocuserReads::Link()
{
    note(Kind::Line, Category::Other, QStringLiteral("Link: ") + text::fromBool(m_clientConnected));
    return m_clientConnected;
}

bool FocuserReads::Connected()
{
    // Answering through Link keeps the two members equal, and one call leaves two log lines, Link
    // first. Neither throws for a client that is not connected: false is the answer.
    const bool linked = Link();
    note(Kind::Line, Category::Other, QStringLiteral("Connected: ") + text::fromBool(linked));
    return linked;
}

std::int32_t FocuserReads::MaxIncrement()
{
    note(Kind::Line, Category::Other, QStringLiteral("MaxIncrement: ") + text::fromInt(m_state.maxIncrement));
    return m_state.maxIncrement;
}

std::int32_t FocuserReads::Position()
{
    // Noted before the checks, so a refused read leaves its label in the log without an End.
    note(Kind::Start, Category::Other, QStringLiteral("Position: "));
    // A relative focuser has no position to report, connected or not.
    if (!m_state.absolute)
        refusal::notImplemented(QStringLiteral("Property Position"));
    checkConnected();
    note(Kind::End, Category::Other, text::fromInt(m_state.position));
    return m_state.position;
}

// There is no connection check: a client may read the step size before it connects, as long as one
// is available.
double FocuserReads::StepSize()
{
    note(Kind::Start, Category::Other, QStringLiteral("StepSize: "));
    if (!m_state.stepSizeAvailable)
        refusal::notImplemented(QStringLiteral("Property StepSize"));
    note(Kind::End, Category::Other, text::fromReal(m_state.stepSize));
    return m_state.stepSize;
}

bool FocuserReads::TempComp()
{
    note(Kind::Start, Category::Temp, QStringLiteral("TempComp: "));
    checkConnected();
    bool result = false;
    // While the device compensates by itself the client hears false, even if canTemp and
    // allowTempComp are both set.
    if (m_state.deviceCompensationOff)
        result = m_state.canTemp && m_state.allowTempComp;
    else
        note(Kind::End, Category::Temp, QStringLiteral("Internal comp manual or auto, disbabled"));
    note(Kind::End, Category::Temp, text::fromBool(result));
    return result;
}

// Unlike TempComp, this answers a client that is not connected, so it can learn what is offered
// before connecting.
bool FocuserReads::TempCompAvailable()
{
    bool result = m_state.canTemp;
    if (!m_state.deviceCompensationOff) {
        result = false;
        note(Kind::Line, Category::Temp, QStringLiteral("Internal comp enabled, ASCOM force disabled"));
    }
    note(Kind::Line, Category::Temp, QStringLiteral("TempCompAvailable: ") + text::fromBool(result));
    return result;
}

// The sensor test comes before the connection test, so without a sensor even an unconnected client
// hears "not implemented". The fallback value is kept in Celsius and converted when the snapshot
// is not in centigrade: 10 becomes 10 * 1.8 + 32 = 50. It can be dereferenced because an empty one
// has been refused by then.
double FocuserReads::Temperature()
{
    note(Kind::Start, Category::Temp, QStringLiteral("Temperature: "));
    if (!m_state.canTemp)
        refusal::notImplemented(QStringLiteral("Property Temperature"));
    checkConnected();
    // No temperature yet is answered as no sensor is: a marker is never
    // handed out as a temperature.
    if (!m_state.temperatureC)
        refusal::notImplemented(QStringLiteral("Property Temperature"));
    // While the average holds a marker, the last average that was a reading.
    const double value = m_state.temperatureIsReading ? m_state.temperature
                         : m_state.centigrade         ? *m_state.temperatureC
                                                      : *m_state.temperatureC * 1.8 + 32;
    note(Kind::End, Category::Temp, text::fromReal(value));
    return value;
}

QString FocuserReads::Name() { return QStringLiteral("ZEPRA KELTO"); }

QString FocuserReads::Description() { return QStringLiteral("ZEPRA KELTO Stepper Focuser Controller"); }

QString FocuserReads::DriverInfo() { return QStringLiteral("ZEPRA KELTO Stepper Focuser Controller"); }

// Clients compare this with the driver version they know, so it stays apart
// from the program's version.
QString FocuserReads::DriverVersion() { return QStringLiteral("6.0.4"); }

QString FocuserReads::InterfaceVersion() { return QStringLiteral("V2"); }

} // namespace kelto
