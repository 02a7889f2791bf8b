// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/PropertyXml.h"

#include "core/TextFormat.h"

#include <QDateTime>
#include <QXmlStreamWriter>

#include <array>

namespace kelto::indi::xml {

namespace {

// Turns properties, messages and ping replies into the bytes of INDI elements. Each public
// function fills a fresh Writer, which passes attribute values and character data through clean()
// before the stream writer escapes them, and takes the finished bytes from done(). Enum values
// become wire words through arrays indexed by position, so the arrays must keep the order of the
// enums. Timestamps come from the caller, which keeps the output dependent on the arguments alone.
QString permText(Perm p)
{
    static constexpr std::array<QStringView, 3> Names{u"ro", u"wo", u"rw"};
    return Names[std::size_t(p)].toString();
}

QString ruleText(Rule r)
{
    static constexpr std::array<QStringView, 3> Names{u"OneOfMany", u"AtMostOne", u"AnyOfMany"};
    return Names[std::size_t(r)].toString();
}

// Numbers go out as numberText() writes them; the element's printf format is not applied here but
// sent to the client in the definition.
QString valueText(Kind k, const Element &e)
{
    switch (k) {
    case Kind::Text: return e.text;
    case Kind::Number: return numberText(e.number);
    case Kind::Switch: return e.on ? QStringLiteral("On") : QStringLiteral("Off");
    }
    // Reached only by a value outside the enum, since the switch covers each kind.
    return QString();
}

// XML 1.0 has no place for most control characters, and a client's parser
// gives up on the whole stream at one; texts from the device may hold them.
QString clean(const QString &text)
{
    QString out = text;
    // Each replacement is one code unit for one, so the length and the index stay valid while the
    // text is changed in place.
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out[i].unicode();
        const bool control = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
        const bool noCharacter = c == 0xFFFE || c == 0xFFFF;
        bool loneSurrogate = false;
        // A surrogate is kept only as half of a pair. In high, high, low the first high has no low
        // after it and is replaced, while the other two pass as one character.
        if (QChar::isHighSurrogate(c))
            loneSurrogate = i + 1 >= out.size() || !out[i + 1].isLowSurrogate();
        else if (QChar::isLowSurrogate(c))
            loneSurrogate = i == 0 || !out[i - 1].isHighSurrogate();
        if (control || noCharacter || loneSurrogate)
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

// One element of the stream, written with the escaping XML needs.
class Writer {
public:
    // The stream writer appends to m_out through this pointer, so m_out is declared first and
    // outlives it.
    Writer() : m_w(&m_out) {}
    void start(const QString &tag) { m_w.writeStartElement(tag); }
    // The attributes that follow still belong to this element, which is closed without an end tag
    // of its own.
    void empty(const QString &tag) { m_w.writeEmptyElement(tag); }
    void attribute(const QString &name, const QString &value) { m_w.writeAttribute(name, clean(value)); }
    void characters(const QString &text) { m_w.writeCharacters(clean(text)); }
    void end() { m_w.writeEndElement(); }
    // Closes what is open, and ends the line.
    QByteArray done()
    {
        // writeEndDocument() also writes the line feed that ends each element sent.
        m_w.writeEndDocument();
        return m_out;
    }

private:
    QByteArray m_out;
    QXmlStreamWriter m_w;
};

// The attributes that define() and update() have in common. They must follow start() directly,
// before any child or text is written.
void vectorAttributes(Writer &w, const QString &device, const Property &p, const QString &timestamp)
{
    w.attribute(QStringLiteral("device"), device);
    w.attribute(QStringLiteral("name"), p.name);
    w.attribute(QStringLiteral("state"), stateText(p.state));
    w.attribute(QStringLiteral("timeout"), numberText(p.timeout));
    w.attribute(QStringLiteral("timestamp"), timestamp);
}

} // namespace

QString numberText(double value) { return text::fromReal(value); }

QString stateText(State s)
{
    static constexpr std::array<QStringView, 4> Names{u"Idle", u"Ok", u"Busy", u"Alert"};
    return Names[std::size_t(s)].toString();
}

QString timestampNow() { return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")); }

QByteArray define(const QString &device, const Property &p, const QString &timestamp)
{
    Writer w;
    // The kind gives both tags: Number makes defNumberVector here and defNumber for each child
    // below.
    w.start(QStringLiteral("def") + kindName(p.kind) + QStringLiteral("Vector"));
    vectorAttributes(w, device, p, timestamp);
    w.attribute(QStringLiteral("label"), p.label);
    w.attribute(QStringLiteral("group"), p.group);
    if (p.kind == Kind::Switch)
        w.attribute(QStringLiteral("rule"), ruleText(p.rule));
    w.attribute(QStringLiteral("perm"), permText(p.perm));
    for (const Element &e : p.elements) {
        w.start(QStringLiteral("def") + kindName(p.kind));
        w.attribute(QStringLiteral("name"), e.name);
        w.attribute(QStringLiteral("label"), e.label);
        // Only numbers carry a format and a range; for texts and switches those fields are left
        // out.
        if (p.kind == Kind::Number) {
            w.attribute(QStringLiteral("format"), e.format);
            w.attribute(QStringLiteral("min"), numberText(e.min));
            w.attribute(QStringLiteral("max"), numberText(e.max));
            w.attribute(QStringLiteral("step"), numberText(e.step));
        }
        w.characters(valueText(p.kind, e));
        w.end();
    }
    w.end();
    return w.done();
}

QByteArray update(const QString &device, const Property &p, const QString &timestamp)
{
    Writer w;
    w.start(QStringLiteral("set") + kindName(p.kind) + QStringLiteral("Vector"));
    vectorAttributes(w, device, p, timestamp);
    // Sends every element of the vector, including those whose value did not change, but no labels
    // or ranges, which clients have from the definition.
    for (const Element &e : p.elements) {
        w.start(QStringLiteral("one") + kindName(p.kind));
        w.attribute(QStringLiteral("name"), e.name);
        w.characters(valueText(p.kind, e));
        w.end();
    }
    w.end();
    return w.done();
}

QByteArray remove(const QString &device, const QString &name, const QString &timestamp)
{
    Writer w;
    w.empty(QStringLiteral("delProperty"));
    w.attribute(QStringLiteral("device"), device);
    w.attribute(QStringLiteral("name"), name);
    w.attribute(QStringLiteral("timestamp"), timestamp);
    return w.done();
}

QByteArray message(const QString &device, const QString &text, const QString &timestamp)
{
    Writer w;
    w.empty(QStringLiteral("message"));
    // Without the attribute the message belongs to no single device.
    if (!device.isEmpty())
        w.attribute(QStringLiteral("device"), device);
    w.attribute(QStringLiteral("timestamp"), timestamp);
    w.attribute(QStringLiteral("message"), text);
    return w.done();
}

QByteArray pingReply(const QString &uid)
{
    Writer w;
    w.empty(QStringLiteral("pingReply"));
    w.attribute(QStringLiteral("uid"), uid);
    return w.done();
}

} // namespace kelto::indi::xml
