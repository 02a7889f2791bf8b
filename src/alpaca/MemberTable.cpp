#include "alpaca/MemberTable.h"

#include "ascom/Focuser.h"
#include "core/TemperatureMarkers.h"
#include "core/DriverState.h"
#include "alpaca/ErrorMapping.h"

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

Outcome failure(int number, const QString &message)
{
    Outcome o;
    o.errorNumber = number;
    o.errorMessage = message;
    return o;
}

// The driver reports its interface version as text ("V2"); the network
// form is the number.
Outcome interfaceVersion(MemberCall &c)
{
    const QString text = c.focuser.InterfaceVersion();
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
        return failure(codes::InvalidValue,
                       QStringLiteral("Parameters must be a stored position, 0 to 4, not \"%1\"").arg(c.args.parameters));
    c.focuser.GotoStoredPosition(*slot);
    return value(QString());
}

struct NamedAction {
    QStringView name;
    Outcome (*run)(MemberCall &);
};

const std::array Actions{
    NamedAction{u"do_tempcomp", tempCompPass},
    NamedAction{u"GotoStoredPosition", gotoStoredPosition},
};

Outcome action(MemberCall &c)
{
    // Action names are not case-sensitive in the standard.
    for (const NamedAction &a : Actions) {
        if (c.args.action.compare(a.name, Qt::CaseInsensitive) == 0)
            return a.run(c);
    }
    return failure(codes::ActionNotImplemented, QStringLiteral("Action \"%1\" is not implemented by this driver")
                                                    .arg(c.args.action));
}

// The standard gives temperatures in degrees Celsius; the driver keeps them
// in the display unit.  Its markers for "no reading" and "no sensor" are
// set in neither unit and pass as they are.
double celsius(const DriverState &s, double temperature)
{
    if (s.g_bCentigrade || temperature::isMarker(temperature))
        return temperature;
    return (temperature - 32) / 1.8;
}

Outcome notImplemented(const char *member)
{
    return failure(codes::NotImplemented,
                   QLatin1StringView(member) + QStringLiteral(" is not implemented by this driver"));
}

Outcome setConnected(MemberCall &c)
{
    c.focuser.Connected(c.args.flag);
    c.clientDisconnected = !c.args.flag;
    return done();
}

using enum Verb;
using enum ArgumentKind;

const std::array Members{
    // The focuser's own members.
    Member{u"absolute", Get, None, {}, [](MemberCall &c) { return value(c.focuser.Absolute()); }},
    Member{u"ismoving", Get, None, {}, [](MemberCall &c) { return value(c.focuser.IsMoving()); }},
    Member{u"maxincrement", Get, None, {}, [](MemberCall &c) { return value(c.focuser.MaxIncrement()); }},
    Member{u"maxstep", Get, None, {}, [](MemberCall &c) { return value(c.focuser.MaxStep()); }},
    Member{u"position", Get, None, {}, [](MemberCall &c) { return value(c.focuser.Position()); }},
    Member{u"stepsize", Get, None, {}, [](MemberCall &c) { return value(c.focuser.StepSize()); }},
    Member{u"tempcomp", Get, None, {}, [](MemberCall &c) { return value(c.focuser.TempComp()); }},
    Member{u"tempcomp", Put, Bool, u"TempComp", [](MemberCall &c) { c.focuser.TempComp(c.args.flag); return done(); }},
    Member{u"tempcompavailable", Get, None, {}, [](MemberCall &c) { return value(c.focuser.TempCompAvailable()); }},
    Member{u"temperature", Get, None, {},
           [](MemberCall &c) { return value(celsius(c.state, c.focuser.Temperature())); }},
    Member{u"halt", Put, None, {}, [](MemberCall &c) { c.focuser.Halt(); return done(); }},
    // Only queues the move: the client polls "ismoving".
    Member{u"move", Put, Int32, u"Position", [](MemberCall &c) { c.focuser.Move(c.args.number); return done(); }},

    // Members every device has.
    Member{u"connected", Get, None, {}, [](MemberCall &c) { return value(c.focuser.Connected()); }},
    Member{u"connected", Put, Bool, u"Connected", setConnected},
    Member{u"description", Get, None, {}, [](MemberCall &c) { return value(c.focuser.Description()); }},
    Member{u"driverinfo", Get, None, {}, [](MemberCall &c) { return value(c.focuser.DriverInfo()); }},
    Member{u"driverversion", Get, None, {}, [](MemberCall &c) { return value(c.focuser.DriverVersion()); }},
    Member{u"interfaceversion", Get, None, {}, interfaceVersion},
    Member{u"name", Get, None, {}, [](MemberCall &c) { return value(c.focuser.Name()); }},
    Member{u"supportedactions", Get, None, {},
           [](MemberCall &) { return value(QJsonArray::fromStringList(supportedActions())); }},
    Member{u"action", Put, Action, {}, action},
    Member{u"commandblind", Put, None, {}, [](MemberCall &) { return notImplemented("CommandBlind"); }},
    Member{u"commandbool", Put, None, {}, [](MemberCall &) { return notImplemented("CommandBool"); }},
    Member{u"commandstring", Put, None, {}, [](MemberCall &) { return notImplemented("CommandString"); }},
};

} // namespace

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

QStringList supportedActions()
{
    QStringList names;
    for (const NamedAction &a : Actions)
        names << a.name.toString();
    return names;
}

} // namespace kelto::alpaca
