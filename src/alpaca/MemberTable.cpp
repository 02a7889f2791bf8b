// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/MemberTable.h"

#include "alpaca/ErrorMapping.h"
#include "ascom/Focuser.h"
#include "ascom/FocuserReads.h"
#include "core/StateSnapshot.h"

#include <QJsonArray>

#include <array>

namespace kelto::alpaca {

namespace {

Outcome value(const QJsonValue &v)
{
    Outcome o;
    o.value = v;
    return o;
}

Outcome done() { return Outcome{}; }

// The driver reports its interface version as text ("V2"); the network
// form is the number.
Outcome interfaceVersion(ReadCall &)
{
    const QString text = FocuserReads::InterfaceVersion();
    QStringView digits = text;
    if (digits.startsWith(u'V', Qt::CaseInsensitive))
        digits = digits.sliced(1);
    const auto number = parseInt32(digits);
    if (!number)
        return failure(codes::DriverFailure, QStringLiteral("Interface version is not a number: ") + text);
    return value(*number);
}

// The driver object's own text for the same refusal.
const QString NotConnectedText = QStringLiteral("The scope is not connected");

// The driver object runs a compensation pass for any caller; a network
// client, like every other member's caller, must be connected first.
Outcome tempCompPass(MemberCall &c)
{
    if (!c.focuser.isClientConnected())
        return failure(codes::NotConnected, NotConnectedText);
    c.focuser.do_tempcomp();
    return value(QString());
}

// Drives to one of the second model's stored positions; Parameters is the
// slot, 0 to 4.  Refused as Move is, reported by IsMoving until the device
// is idle, stopped by Halt.
Outcome gotoStoredPosition(MemberCall &c)
{
    const auto slot = parseInt32(c.args.parameters.trimmed());
    if (!slot)
        return failure(
            codes::InvalidValue,
            QStringLiteral("Parameters must be a stored position, 0 to 4, not \"%1\"").arg(c.args.parameters));
    c.focuser.gotoStoredPosition(*slot);
    return value(QString());
}

struct NamedAction {
    QStringView name;
    Outcome (*run)(MemberCall &);
};

// clang-format off
const std::array Actions{
    NamedAction{u"do_tempcomp", tempCompPass},
    NamedAction{u"GotoStoredPosition", gotoStoredPosition},
};
// clang-format on

Outcome action(MemberCall &c)
{
    // Action names are not case-sensitive in the standard.
    for (const NamedAction &a : Actions) {
        if (c.args.action.compare(a.name, Qt::CaseInsensitive) == 0)
            return a.run(c);
    }
    return failure(codes::ActionNotImplemented,
                   QStringLiteral("Action \"%1\" is not implemented by this driver").arg(c.args.action));
}

// The standard gives temperatures in degrees Celsius; the driver keeps them
// in the display unit.  The driver object's read refuses where there is no
// temperature to give.
Outcome temperatureC(ReadCall &c)
{
    c.reads.Temperature();
    return value(*c.state.temperatureC);
}

Outcome notImplemented(const char *member)
{
    return failure(codes::NotImplemented,
                   QLatin1StringView(member) + QStringLiteral(" is not implemented by this driver"));
}

Outcome halt(MemberCall &c)
{
    c.focuser.Halt();
    return done();
}

Outcome setConnected(MemberCall &c)
{
    c.focuser.Connected(c.args.flag);
    c.clientDisconnected = !c.args.flag;
    return done();
}

using enum Verb;
using enum ArgumentKind;

// A read the driver object answers from the state alone.
template <auto member>
Outcome stateRead(ReadCall &c)
{
    return value((c.reads.*member)());
}

// clang-format off
const std::array Members{
    // The focuser's own members.
    Member{u"absolute", Get, None, {}, nullptr, stateRead<&FocuserReads::Absolute>},
    Member{u"ismoving", Get, None, {}, nullptr, stateRead<&FocuserReads::IsMoving>},
    Member{u"maxincrement", Get, None, {}, nullptr, stateRead<&FocuserReads::MaxIncrement>},
    // May send a changed step time to the device.
    Member{u"maxstep", Get, None, {}, [](MemberCall &c) { return value(c.focuser.MaxStep()); }},
    Member{u"position", Get, None, {}, nullptr, stateRead<&FocuserReads::Position>},
    Member{u"stepsize", Get, None, {}, nullptr, stateRead<&FocuserReads::StepSize>},
    Member{u"tempcomp", Get, None, {}, nullptr, stateRead<&FocuserReads::TempComp>},
    Member{u"tempcomp", Put, Bool, u"TempComp", [](MemberCall &c) { c.focuser.TempComp(c.args.flag); return done(); }},
    Member{u"tempcompavailable", Get, None, {}, nullptr, stateRead<&FocuserReads::TempCompAvailable>},
    Member{u"temperature", Get, None, {}, nullptr, temperatureC},
    Member{u"halt", Put, None, {}, halt},
    // Only queues the move: the client polls "ismoving".
    Member{u"move", Put, Int32, u"Position", [](MemberCall &c) { c.focuser.Move(c.args.number); return done(); }},

    // Members every device has.
    Member{u"connected", Get, None, {}, nullptr, stateRead<&FocuserReads::Connected>},
    Member{u"connected", Put, Bool, u"Connected", setConnected},
    Member{u"description", Get, None, {}, nullptr, [](ReadCall &) { return value(FocuserReads::Description()); }},
    Member{u"driverinfo", Get, None, {}, nullptr, [](ReadCall &) { return value(FocuserReads::DriverInfo()); }},
    Member{u"driverversion", Get, None, {}, nullptr, [](ReadCall &) { return value(FocuserReads::DriverVersion()); }},
    Member{u"interfaceversion", Get, None, {}, nullptr, interfaceVersion},
    Member{u"name", Get, None, {}, nullptr, [](ReadCall &) { return value(FocuserReads::Name()); }},
    Member{u"supportedactions", Get, None, {}, nullptr,
           [](ReadCall &) { return value(QJsonArray::fromStringList(supportedActions())); }},
    Member{u"action", Put, Action, {}, action},
    Member{u"commandblind", Put, None, {}, nullptr, [](ReadCall &) { return notImplemented("CommandBlind"); }},
    Member{u"commandbool", Put, None, {}, nullptr, [](ReadCall &) { return notImplemented("CommandBool"); }},
    Member{u"commandstring", Put, None, {}, nullptr, [](ReadCall &) { return notImplemented("CommandString"); }},
};
// clang-format on

} // namespace

Outcome failure(int number, const QString &message)
{
    Outcome o;
    o.errorNumber = number;
    o.errorMessage = message;
    return o;
}

Outcome failure(const DriverError &e)
{
    const NetworkError n = toNetworkError(e);
    return failure(n.number, n.message);
}

const Member *findMember(QStringView name, Verb verb)
{
    for (const Member &m : Members) {
        if (m.name == name && m.verb == verb)
            return &m;
    }
    return nullptr;
}

bool isMember(QStringView name)
{
    for (const Member &m : Members) {
        if (m.name == name)
            return true;
    }
    return false;
}

bool isConnect(const Member &member, const Arguments &args) { return member.call == setConnected && args.flag; }

bool isHalt(const Member &member) { return member.call == halt; }

QStringList supportedActions()
{
    QStringList names;
    for (const NamedAction &a : Actions)
        names << a.name.toString();
    return names;
}

} // namespace kelto::alpaca
