// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace kelto::indi {

// Each in the order of its names on the wire ("Idle", "Ok", ...), which
// are looked up by position.
enum class State { Idle, Ok, Busy, Alert };
enum class Kind { Text, Number, Switch };
enum class Perm { ReadOnly, WriteOnly, ReadWrite };
enum class Rule { OneOfMany, AtMostOne, AnyOfMany };

// One member of a vector: a text, a number with its display format and
// range, or a switch.
struct Element {
    QString name;
    QString label;
    QString text;
    double number = 0;
    bool on = false;
    QString format; // printf style, "%.0f"
    double min = 0;
    double max = 0;
    double step = 0;

    bool operator==(const Element &) const = default;
};

// A property as clients see it: definition, state and values.
struct Property {
    Kind kind = Kind::Text;
    QString name;
    QString label;
    QString group;
    Perm perm = Perm::ReadOnly;
    Rule rule = Rule::OneOfMany; // switches only
    double timeout = 0;          // seconds a client should wait for an answer
    State state = State::Idle;
    QList<Element> elements;

    bool operator==(const Property &) const = default;

    // The element of that name, or null.
    const Element *element(QStringView elementName) const;
};

// "Text", "Number", "Switch": the middle of the tag names
// ("defNumberVector", "oneSwitch").
QString kindName(Kind k);

// Same definition (everything but the state and the values).
bool sameDefinition(const Property &a, const Property &b);

} // namespace kelto::indi
