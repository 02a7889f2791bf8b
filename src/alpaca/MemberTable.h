// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alpaca/RequestParsing.h"

#include <QHostAddress>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace kelto {
class DriverError;
class Focuser;
class FocuserReads;
struct StateSnapshot;
} // namespace kelto

// The device members a network client can call, each onto the driver
// object's member of the same meaning, in one table.
namespace kelto::alpaca {

// What a request carries into a member, already checked.
struct Arguments {
    bool flag = false;  // TempComp, Connected
    qint32 number = 0;  // Position
    QString action;     // Action
    QString parameters; // Parameters
    // Where the request came from: a peer on the network holds only its
    // share of the connected clients.
    QHostAddress peer;
};

// A member that acts on the driver: called on the driver's thread, through
// the client's own driver object.
struct MemberCall {
    Focuser &focuser;
    const Arguments &args;
    // Set by "connected" = false: the client's object is to be released.
    bool clientDisconnected = false;
};

// A member answered from the state board, on the network interface's own
// thread, however long the driver's thread is busy with the device.
struct ReadCall {
    FocuserReads &reads;
    const StateSnapshot &state;
};

// A member's answer: a value (undefined for none) or a network error.
// Errors of the driver object are thrown as DriverError and mapped by the
// caller.
struct Outcome {
    QJsonValue value = QJsonValue(QJsonValue::Undefined);
    int errorNumber = 0;
    QString errorMessage;
};

// An error answer, which carries no value.
Outcome failure(int number, const QString &message);
// The driver's refusal in the network form.
Outcome failure(const DriverError &e);

enum class ArgumentKind {
    None,
    Bool,   // one parameter, "true"/"false"
    Int32,  // one parameter, a 32-bit integer
    Action, // "Action" (required) and "Parameters" (may be left out)
};

// Each member is answered one way: `read` (no device exchange, nothing
// changed) or `call`.
struct Member {
    QStringView name; // as in the path, lower case
    Verb verb;
    ArgumentKind argument;
    QStringView parameter; // Bool and Int32: the parameter's name as the standard spells it
    Outcome (*call)(MemberCall &) = nullptr;
    Outcome (*read)(ReadCall &) = nullptr;
};

// The table entry for a member and verb, or null.
const Member *findMember(QStringView name, Verb verb);
// Known with some verb (so a wrong verb can be told from an unknown member).
bool isMember(QStringView name);

// The call asks for the link: "connected" set to true.
bool isConnect(const Member &member, const Arguments &args);

// The names "supportedactions" lists and "action" accepts.
QStringList supportedActions();

} // namespace kelto::alpaca
