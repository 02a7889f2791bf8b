// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/InternalComp.h"

#include "core/Display.h"
#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/Messages.h"
#include "core/SerialPort.h"
#include "core/TextFormat.h"
#include "device/CommandProtocol.h"
#include "device/DeviceExchange.h"
#include "device/DeviceFailure.h"

#include <algorithm>
#include <optional>

namespace kelto {

namespace {

namespace rl = protocol::replyLength;

using CompField = Display::CompField;

// The four values the operator typed, checked before anything is sent.
struct PanelValues {
    // Holds the numbers as typed, before any limit is applied; sendAndReadBack clamps them when it
    // builds the commands.
    qint32 deltaT = 0, steps = 0, backlash = 0, seconds = 0;
};

// The label the operator sees beside each field.
struct PanelField {
    CompField field;
    const char *label;
    // A pointer to member, so the single loop in readPanel can store each parsed number in its own
    // place.
    qint32 PanelValues::*value;
};
// The order decides which mistake is reported: with both DeltaT and Backlash mistyped, the
// operator hears of DeltaT only.
constexpr PanelField PanelFields[] = {
    {CompField::DeltaT, "DeltaT", &PanelValues::deltaT},
    {CompField::Steps, "Move/deltaT", &PanelValues::steps},
    {CompField::Backlash, "Backlash", &PanelValues::backlash},
    {CompField::Seconds, "Seconds/avg", &PanelValues::seconds},
};

// The fields as whole numbers; the text of the operator's message for the
// first one that is not.
std::optional<PanelValues> readPanel(const Display &d, QString &problem)
{
    PanelValues values;
    for (const PanelField &f : PanelFields) {
        const QString typed = d.compText(f.field);
        const auto v = text::toInt16(typed);
        if (!v) {
            problem = QStringLiteral("%1 must be a whole number, not \"%2\"; nothing was sent to the device")
                          .arg(QString::fromLatin1(f.label), typed);
            return std::nullopt;
        }
        values.*f.value = *v;
    }
    return values;
}

void markPanelSaved(Display &d)
{
    d.markCompSaved({CompField::DeltaT, CompField::Steps, CompField::Backlash, CompField::State, CompField::Seconds});
}

// Writes all five settings first, then reads them back. A throw part way leaves the earlier
// settings in the device, as nothing here undoes them.
void sendAndReadBack(DriverState &s, const PanelValues &v)
{
    SerialPort &port = *s.g_oSerial;
    Display &d = *s.g_oHandBox;

    // Out-of-range entries are pulled to the nearest limit without a message: a typed 300 goes out
    // as 100, and -250 as -100. The read-back below then replaces the typed text with the device's
    // reply.
    device::send(port, protocol::setCompDeltaT(std::clamp<qint32>(v.deltaT, -100, 100)));
    device::send(port, protocol::setCompSteps(std::clamp<qint32>(v.steps, 0, 254)));
    device::send(port, protocol::setCompBacklash(std::clamp<qint32>(v.backlash, 0, 100)));
    device::send(port, protocol::setCompSeconds(std::clamp<qint32>(v.seconds, 1, 75)));

    // The mode is the one the selector shows, never the state field's text
    // (which may hold a reply the device garbled).
    device::send(port, protocol::setCompMode(d.compModeChosen()));
    // Marked as soon as the writes are through, so a read-back that throws does not leave sent
    // values marked as changed.
    markPanelSaved(d);

    d.showCompText(CompField::DeltaT, device::queryText(port, protocol::readCompDeltaT(), rl::CompDeltaT));
    d.showCompText(CompField::Steps, device::queryText(port, protocol::readCompSteps(), rl::CompSteps));
    d.showCompText(CompField::Backlash, device::queryText(port, protocol::readCompBacklash(), rl::CompBacklash));
    d.showCompText(CompField::Seconds, device::queryText(port, protocol::readCompSeconds(), rl::CompSeconds));
    readLastCompTemperature(s, 0);

    const QString reported = device::queryText(port, protocol::readCompMode(), rl::CompMode);
    d.showCompText(CompField::State, d.checkReportedMode(reported) ? reported : QStringLiteral("Unknown"));

    // Showing the replies marked the fields as changed again, hence the second call.
    markPanelSaved(d);
    d.markCompModesSaved();
}

} // namespace

void readLastCompTemperature(DriverState &s, int pauseMs)
{
    // The text on display stays as it is. dropLink and the next connect clear the flag.
    if (s.compTemperatureUnanswered)
        return;
    // Stays in place for a reply that does not parse and for a failure swallowed below.
    QString shown = QStringLiteral("????");
    try {
        const auto t = protocol::parseCompTemperature(
            device::query(*s.g_oSerial, protocol::readCompTemperature(), rl::CompTemperature, pauseMs));
        if (t)
            shown = text::fmt00_0(*t);
    } catch (const DriverError &e) {
        if (!s.g_oSerial->IsConnected())
            throw failLink(s, failureText::CouldNotOpen, e);
        // Only a timeout stops further reads; after a malformed reply the next call asks again.
        if (e.number() == errors::SerialTimeout)
            s.compTemperatureUnanswered = true;
    }
    s.g_oHandBox->showLastCompTemperature(shown);
}

bool primeForManual(DriverState &s)
{
    if (!s.g_oSerial->IsConnected())
        return false;
    try {
        device::send(*s.g_oSerial, protocol::primeCompManual());
    } catch (const DriverError &e) {
        if (!s.g_oSerial->IsConnected())
            throw failLink(s, failureText::CouldNotOpen, e);
        // The port is still open, so the link stays up and the caller learns of the failed write
        // only from the result.
        return false;
    }
    return true;
}

void ConfigureInternalComp(DriverState &s)
{
    if (!s.g_oSerial->IsConnected())
        return;
    QString problem;
    const std::optional<PanelValues> values = readPanel(*s.g_oHandBox, problem);
    if (!values) {
        s.messages->show(problem);
        return;
    }
    try {
        sendAndReadBack(s, *values);
    } catch (const DriverError &e) {
        // Even a timeout with the port still open ends the link here. A failure that
        // readLastCompTemperature already sent through failLink comes back unchanged, so no second
        // message appears.
        throw failLink(s, failureText::InternalComp, e);
    }
}

} // namespace kelto
