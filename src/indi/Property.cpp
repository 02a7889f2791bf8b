// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/Property.h"

#include <array>

namespace kelto::indi {

namespace {

// Works on property descriptions: names kinds, finds elements, and tells whether two definitions
// agree by comparing copies whose state and values are blanked. A new field that carries a value
// must be reset here too, or each change of it would count as a new definition.
Property withoutValues(Property p)
{
    p.state = State::Idle;
    for (Element &e : p.elements) {
        e.text.clear();
        e.number = 0;
        e.on = false;
    }
    return p;
}

} // namespace

QString kindName(Kind k)
{
    static constexpr std::array<QStringView, 3> Names{u"Text", u"Number", u"Switch"};
    return Names[std::size_t(k)].toString();
}

const Element *Property::element(QStringView elementName) const
{
    for (const Element &e : elements)
        if (e.name == elementName)
            return &e;
    return nullptr;
}

bool sameDefinition(const Property &a, const Property &b) { return withoutValues(a) == withoutValues(b); }

} // namespace kelto::indi
