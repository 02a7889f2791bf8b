#include "indi/Property.h"

namespace kelto::indi {

namespace {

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
    switch (k) {
    case Kind::Text:
        return QStringLiteral("Text");
    case Kind::Number:
        return QStringLiteral("Number");
    case Kind::Switch:
        return QStringLiteral("Switch");
    }
    return QString();
}

const Element *Property::element(QStringView elementName) const
{
    for (const Element &e : elements)
        if (e.name == elementName)
            return &e;
    return nullptr;
}

bool sameDefinition(const Property &a, const Property &b)
{
    return withoutValues(a) == withoutValues(b);
}

} // namespace kelto::indi
