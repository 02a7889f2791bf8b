// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "indi/Property.h"
#include "indi/XmlElement.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

// A client's new…Vector, read and checked against the property as it is
// defined.  Pure: nothing here acts on the device.
namespace kelto::indi {

struct Request {
    QString name;
    // Element name and value text (blanks trimmed), in the order sent.
    QList<std::pair<QString, QString>> values;

    // The text last given for an element, if any.
    std::optional<QString> value(QStringView element) const;
};

// The kind of property a tag asks to change: "newNumberVector" -> Number;
// none for any other tag.
std::optional<Kind> requestKind(QStringView tag);

struct ParsedRequest {
    Request request;
    QString problem; // for the client; empty when the request can be acted on
};

// Checks the form: the tag fits the property's kind, every child is a
// one… element of that kind naming one of the property's elements, numbers
// are numbers and switches "On" or "Off", and there is at least one.
//   <newNumberVector device="ZEPRA KELTO" name="ABS_FOCUS_POSITION">
//     <oneNumber name="FOCUS_ABSOLUTE_POSITION">1200</oneNumber></newNumberVector>
//   -> {ABS_FOCUS_POSITION, {FOCUS_ABSOLUTE_POSITION: "1200"}}
ParsedRequest parseRequest(const XmlElement &e, const Property &defined);

// The switch a request leaves On, by the property's rule: for OneOfMany and
// AtMostOne every switch the request does not name is Off.  Index into the
// property's elements, -1 for none.
struct SwitchChoice {
    int index = -1;
    QString problem; // more than one On, or none for OneOfMany
};
SwitchChoice chosenSwitch(const Request &r, const Property &defined);

} // namespace kelto::indi
