// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SettingValues.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/Profile.h"
#include "core/TextFormat.h"

namespace kelto::settings {

namespace {

// Shared failure of the typed readers. Being noreturn, it lets them dereference the optional
// straight after the check.
[[noreturn]] void conversionFailed(const Setting &s, const QString &text, const char *typeName)
{
    throw DriverError(errors::ConversionFailed, errors::DriverSource,
                      QStringLiteral("Type mismatch: the setting \"%1\" holds \"%2\", which is not %3")
                          .arg(s.shownName(), text, QString::fromLatin1(typeName)));
}

} // namespace

QString readText(Profile &p, const Setting &s) { return p.Read(DriverId, s.key(), s.subkey()); }

bool readBool(Profile &p, const Setting &s)
{
    const QString t = readText(p, s);
    // The text is kept in `t` so that a failure can quote exactly what was stored.
    const auto v = text::toBool(t);
    if (!v)
        conversionFailed(s, t, "True or False");
    return *v;
}

qint32 readInt(Profile &p, const Setting &s)
{
    const QString t = readText(p, s);
    const auto v = text::toInt32(t);
    if (!v)
        conversionFailed(s, t, "a whole number");
    return *v;
}

double readReal(Profile &p, const Setting &s)
{
    const QString t = readText(p, s);
    const auto v = text::toReal(t);
    if (!v)
        conversionFailed(s, t, "a number");
    return *v;
}

std::optional<qint16> comPortInUse(Profile &p)
{
    const QString text = readText(p, ComPort);
    // Read as text because readInt would throw on an empty value. The 2 is only returned here, not
    // stored. The local `text` does not hide the namespace, since a name before `::` is never
    // looked up as a variable.
    return text.isEmpty() ? std::optional<qint16>(2) : text::toInt16(text);
}

// The typed writers all end here, with the same driver ID, key and subkey that readText uses, so a
// value is read back from where it was written.
void writeText(Profile &p, const Setting &s, const QString &text) { p.Write(DriverId, s.key(), text, s.subkey()); }
void writeBool(Profile &p, const Setting &s, bool value) { writeText(p, s, text::fromBool(value)); }
void writeInt(Profile &p, const Setting &s, qint32 value) { writeText(p, s, text::fromInt(value)); }
void writeReal(Profile &p, const Setting &s, double value) { writeText(p, s, text::fromReal(value)); }

// The default goes in as its table text without conversion, so one function serves settings of
// every type.
void writeMainDefault(Profile &p, const Setting &s) { writeText(p, s, QString::fromLatin1(s.mainDefault)); }
void writeClientDefault(Profile &p, const Setting &s) { writeText(p, s, QString::fromLatin1(s.clientDefault)); }

} // namespace kelto::settings
