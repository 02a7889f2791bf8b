/*
 * Maps a member name and a verb to a handler that makes the matching call on the client's focuser
 * and wraps the result as an Outcome. The row found by findMember() names the kind of argument its
 * handler reads from the call's args, so these have to be filled in before the handler runs.
 * Failures the handlers detect themselves come back as an Outcome with an error number, while
 * exceptions from the focuser pass through to the caller.
 */
#include "platform/alpaca/MemberTable.h"

#include "ascom/Focuser.h"
#include "platform/alpaca/ErrorMapping.h"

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

// Success without a value: the Outcome keeps its defaults.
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
    // A view into text, which has to outlive it. One leading V of either case is dropped, so "V2"
    // and "2" both give the number 2.
    QStringView digits = text;
    if (digits.startsWith(u'V', Qt::CaseInsensitive))
        digits = digits.sliced(1);
    const auto number = parseInt32(digits);
    if (!number)
        return failure(codes::DriverFailure, QStringLiteral("Interface version is not a number: ") + text);
    return value(*number);
}

const QString TempCompAction = QStringLiteral("do_tempcomp");

Outcome action(MemberCall &c)
{
    // Action names are not case-sensitive in the standard.
    if (c.args.action.compare(TempCompAction, Qt::CaseInsensitive) == 0) {
        c.focuser.do_tempcomp();
        // The action has no result of its own, so an empty string stands in as its value.
        return value(QString());
    }
    return failure(codes::ActionNotImplemented, QStringLiteral("Action \"%1\" is not implemented by this driver")
                                                    .arg(c.args.action));
}

Outcome notImplemented(const char *member)
{
    return failure(codes::NotImplemented,
                   QLatin1StringView(member) + QStringLiteral(" is not implemented by this driver"));
}

Outcome setConnected(MemberCall &c)
{
    // Called before the flag below is set: if it throws, clientDisconnected stays as it was.
    c.focuser.Connected(c.args.flag);
    c.clientDisconnected = !c.args.flag;
    return done();
}

using enum Verb;
using enum ArgumentKind;

// A row holds the name, the verb, the kind of argument, the argument's name and the handler. Names
// are in lower case and compared exactly, so a capital letter in a request's name finds no row. A
// property that can be both read and set takes two rows, such as "tempcomp" with Get and with Put.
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
    Member{u"temperature", Get, None, {}, [](MemberCall &c) { return value(c.focuser.Temperature()); }},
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

// The first row matching both name and verb wins, so a second row with the same pair would not be
// reached. The pointer refers to the static table, and the caller does not own it.
const Member *findMember(QStringView name, Verb verb)
{
    for (const Member &m : Members) {
        if (m.name == name && m.verb == verb)
            return &m;
    }
    return nullptr;
}

// Ignores the verb, so a caller can tell an unknown name from a known one used with the wrong
// verb: "halt" with Get gives null from findMember() but true here.
bool isMember(QStringView name)
{
    for (const Member &m : Members) {
        if (m.name == name)
            return true;
    }
    return false;
}

// Shares its constant with action(), so the listed name is the one accepted there. A new action
// needs an entry here and a branch there.
QStringList supportedActions() { return {TempCompAction}; }

} // namespace kelto::alpaca
