// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/SettingsSchema.h"

#include <optional>

namespace kelto {
class Profile;
}

// Typed access to the settings store: every value is text in the store and
// converted here by its type.  A stored text that does not convert (the
// empty text of a missing key included) throws DriverError naming the key
// and the text.
namespace kelto::settings {

QString readText(Profile &p, const Setting &s);
bool readBool(Profile &p, const Setting &s);
qint32 readInt(Profile &p, const Setting &s);
double readReal(Profile &p, const Setting &s);

void writeText(Profile &p, const Setting &s, const QString &text);
void writeBool(Profile &p, const Setting &s, bool value);
void writeInt(Profile &p, const Setting &s, qint32 value);
void writeReal(Profile &p, const Setting &s, double value);

// The COM number the connect opens: "COM PortF" as a number, 2 while it is
// empty (the connect then stores "2"); none when it is no number.
std::optional<qint16> comPortInUse(Profile &p);

// Writes the default text the start-up (or client) ladder gives the key.
void writeMainDefault(Profile &p, const Setting &s);
void writeClientDefault(Profile &p, const Setting &s);

} // namespace kelto::settings
