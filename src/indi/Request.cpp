// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/Request.h"

#include "core/TextFormat.h"

namespace kelto::indi {

namespace {

// Checks a client's request against the defined property and turns it into names and value texts,
// or into a problem to report. A single bad child refuses the whole request, and the refusal
// carries an empty Request, so no part of it is left to act on. chosenSwitch() then reads the
// parsed values of a switch property.
ParsedRequest refused(const QString &problem) { return {Request(), problem}; }

} // namespace

std::optional<QString> Request::value(QStringView element) const
{
    std::optional<QString> found;
    // Runs to the end on purpose: for an element sent as "Off" and then "On", the answer is "On".
    for (const auto &[name, text] : values)
        if (name == element)
            found = text;
    return found;
}

std::optional<Kind> requestKind(QStringView tag)
{
    for (Kind k : {Kind::Text, Kind::Number, Kind::Switch})
        if (tag == QStringLiteral("new%1Vector").arg(kindName(k)))
            return k;
    return std::nullopt;
}

ParsedRequest parseRequest(const XmlElement &e, const Property &defined)
{
    const QString kind = kindName(defined.kind);
    // A tag that is no request gives an empty optional, which differs from every kind and is
    // refused here too.
    if (requestKind(e.tag) != defined.kind)
        return refused(QStringLiteral("%1 takes new%2Vector, not %3").arg(defined.name, kind, e.tag));
    const QString childTag = QStringLiteral("one") + kind;
    ParsedRequest parsed;
    parsed.request.name = defined.name;
    for (const XmlElement &child : e.children) {
        if (child.tag != childTag)
            return refused(QStringLiteral("%1: %2 has no place in new%3Vector").arg(defined.name, child.tag, kind));
        const QString name = child.attribute(u"name");
        if (!defined.element(name))
            return refused(QStringLiteral("%1 has no element \"%2\"").arg(defined.name, name));
        // Blanks may be part of a text and are kept; around numbers and switches they are dropped,
        // so " On " passes as "On".
        const QString value = defined.kind == Kind::Text ? child.text : child.text.trimmed();
        if (defined.kind == Kind::Number && !text::toReal(value))
            return refused(QStringLiteral("%1.%2: \"%3\" is not a number").arg(defined.name, name, value));
        if (defined.kind == Kind::Switch && value != u"On" && value != u"Off")
            return refused(QStringLiteral("%1.%2: \"%3\" is neither On nor Off").arg(defined.name, name, value));
        parsed.request.values.append({name, value});
    }
    if (parsed.request.values.isEmpty())
        return refused(QStringLiteral("%1: the request names no element").arg(defined.name));
    return parsed;
}

SwitchChoice chosenSwitch(const Request &r, const Property &defined)
{
    SwitchChoice choice;
    int on = 0;
    for (int i = 0; i < defined.elements.size(); ++i) {
        // An element the request does not name gives an empty optional, which never equals "On".
        if (r.value(defined.elements[i].name) == u"On") {
            choice.index = i;
            ++on;
        }
    }
    if (on > 1)
        choice.problem = QStringLiteral("%1: only one switch may be On").arg(defined.name);
    else if (on == 0 && defined.rule == Rule::OneOfMany)
        choice.problem = QStringLiteral("%1: one switch must be On").arg(defined.name);
    // With two switches On the loop has left the index of the last one, so it is reset. For
    // AtMostOne, none On gives -1 with no problem.
    if (!choice.problem.isEmpty())
        choice.index = -1;
    return choice;
}

} // namespace kelto::indi
