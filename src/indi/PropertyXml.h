// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "indi/Property.h"

#include <QByteArray>
#include <QString>

// The elements a device sends, as pure functions of what they say.  Each
// ends with a line feed, so a stream of them reads well in a capture.
namespace kelto::indi::xml {

// <defNumberVector device="ZEPRA KELTO" name="ABS_FOCUS_POSITION" label="Absolute Position"
//   group="Main Control" state="Ok" perm="rw" timeout="60" timestamp="2024-05-01T21:00:00">
//  <defNumber name="FOCUS_ABSOLUTE_POSITION" label="Steps" format="%.0f" min="0" max="36000"
//   step="1">1200</defNumber></defNumberVector>
QByteArray define(const QString &device, const Property &p, const QString &timestamp);

// <setNumberVector device="ZEPRA KELTO" name="ABS_FOCUS_POSITION" state="Busy" timeout="60"
//   timestamp="..."><oneNumber name="FOCUS_ABSOLUTE_POSITION">1150</oneNumber></setNumberVector>
QByteArray update(const QString &device, const Property &p, const QString &timestamp);

// <delProperty device="ZEPRA KELTO" name="FOCUS_TEMPERATURE" timestamp="..."/>
QByteArray remove(const QString &device, const QString &name, const QString &timestamp);

// <message device="ZEPRA KELTO" timestamp="..." message="The scope is not connected"/>
// An empty device makes a message for the client as a whole.
QByteArray message(const QString &device, const QString &text, const QString &timestamp);

// <pingReply uid="42"/>
QByteArray pingReply(const QString &uid);

// How a number travels: "1200", "18.25", "-3".
QString numberText(double value);

// "Idle", "Ok", "Busy", "Alert".
QString stateText(State s);

// The time as elements carry it, now: "2024-05-01T21:00:00" (UTC).
QString timestampNow();

} // namespace kelto::indi::xml
