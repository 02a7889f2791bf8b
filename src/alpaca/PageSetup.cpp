// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/PageSetup.h"

#include "ascom/Focuser.h"
#include "core/DriverError.h"
#include "core/SettingValues.h"
#include "core/TextFormat.h"
#include "core/Trace.h"
#include "platform/PortMap.h"

#include <QJsonArray>

namespace kelto::alpaca {

namespace {

using setupfields::Field;

// Shows the setup to the page as JSON and takes a changed one back, working on the Focuser's
// values and on the ports kept in the profile. The caller asks mustWait() whether a save has to be
// put off, then calls answer(), which returns the view or runs the save. A save gathers its
// problems member by member and stops with 422 if there are any; only then does it store, and it
// answers with a fresh view plus notes.
QJsonObject problem(const QStringList &messages, const QString &fieldText = QString())
{
    QJsonObject p{{QStringLiteral("messages"), QJsonArray::fromStringList(messages)}};
    // Null means no text to send; an empty text that is not null is still sent, so a field can be
    // told to become empty.
    if (!fieldText.isNull())
        p.insert(QStringLiteral("text"), fieldText);
    return p;
}

} // namespace

// The profile is kept as a reference and must outlive this object.
PageSetup::PageSetup(Profile &profile, SerialDeviceList devices) : m_profile(profile), m_devices(std::move(devices)) {}

bool PageSetup::mustWait(const SetupCall &call, const Focuser &focuser) const
{
    // A read has no `save` and never waits. A refused save does not wait either: it goes on to
    // save(), which answers 409.
    return call.save && focuser.setupRefusal().isEmpty() && focuser.setupWaitsForTheDevice();
}

SetupAnswer PageSetup::answer(const SetupCall &call, Focuser &focuser)
{
    if (call.save)
        return save(*call.save, call.local, focuser);
    return {200, view(focuser, call.mayChange)};
}

QJsonObject PageSetup::view(const Focuser &focuser, bool mayChange)
{
    const SetupValues now = focuser.setupValues();
    QJsonObject members;
    // Numbers go out as the text their fields show, flags as plain booleans.
    for (const Field f : pageNumbers())
        members.insert(memberName(f), setupfields::shownText(f, now.numbers.at(f)));
    for (const FlagMember &m : pageFlags())
        members.insert(m.setting->key(), now.flags.at(m.flag));
    // A stored port that is no number selects none, as in the dialog.
    const int com = text::toInt32(settings::readText(m_profile, settings::ComPort)).value_or(0);
    // 0 stands for no port chosen; a stored number outside the valid range is shown as 0 too.
    members.insert(ComPortMember, PortMap::validCom(com) ? com : 0);

    QJsonObject view{
        {QStringLiteral("members"), members},
        {QStringLiteral("mayChange"), mayChange},
        {QStringLiteral("refusal"), focuser.setupRefusal()},
        {QStringLiteral("sensor"), now.sensorPresent},
        {QStringLiteral("trace"), QJsonObject{{QStringLiteral("Device"), trace::isOn(trace::Trace::Device)},
                                              {QStringLiteral("Clients"), trace::isOn(trace::Trace::Clients)}}},
    };
    // Which device stands behind a port is this machine's business, told
    // to those who may change it.
    if (mayChange) {
        // Keyed by the COM number as text, with an entry for each number from FirstCom to LastCom,
        // both included.
        QJsonObject paths;
        const PortMap map(m_profile);
        for (int n = PortMap::FirstCom; n <= PortMap::LastCom; ++n)
            paths.insert(text::fromInt(n), map.devicePath(n));
        view.insert(QStringLiteral("portPaths"), paths);
        view.insert(QStringLiteral("devices"), QJsonArray::fromStringList(m_devices.present()));
    }
    return view;
}

SetupAnswer PageSetup::save(const SetupRequest &request, bool local, Focuser &focuser)
{
    const QString refusal = focuser.setupRefusal();
    if (!refusal.isEmpty())
        return {409, {{QStringLiteral("saved"), false}, {QStringLiteral("refusal"), refusal}}};

    // Taken before anything is stored; it supplies the text for fields that the request leaves
    // out.
    const SetupValues now = focuser.setupValues();
    const CheckedSetup checked = focuser.checkSetup(request.change);
    QJsonObject problems;
    QJsonObject notes;
    // A rejected reading becomes a problem and blocks the save. One that was accepted with a
    // message becomes a note, sent along once the save has succeeded.
    for (const auto &[field, reading] : checked.readings) {
        QStringList messages;
        for (const setupfields::Correction &c : reading.corrections)
            if (!c.message.isEmpty())
                messages << c.message;
        const auto given = request.change.numbers.find(field);
        // The text as sent, or the one now shown when the request does not have the field, so a
        // problem can always quote something.
        const QString typed = given == request.change.numbers.end()
                                  ? setupfields::shownText(field, now.numbers.at(field))
                                  : given->second;
        if (reading.rejected()) {
            // -9999 typed in is the dialog's own refusal, which it makes
            // without a word.
            if (messages.isEmpty())
                messages << QStringLiteral("%1 cannot be taken: it is the value that stands for a refused entry")
                                .arg(typed.trimmed());
            // Carries the text for the field as well as the messages; notes carry messages alone,
            // since the view sent after a save has the new texts.
            problems.insert(memberName(field), problem(messages, reading.fieldText(typed)));
        } else if (!messages.isEmpty()) {
            notes.insert(memberName(field), problem(messages));
        }
    }
    for (const auto &[flag, why] : checked.conflicts)
        problems.insert(memberName(flag), problem({why}));

    // Falls back to the stored port, and to 0 if that is no number. Only a port sent with the
    // request is checked, so an invalid stored one does not block a change to other members.
    const int com = request.com.value_or(text::toInt32(settings::readText(m_profile, settings::ComPort)).value_or(0));
    if (request.com && !PortMap::validCom(com))
        problems.insert(ComPortMember, problem({QStringLiteral("The serial port is one of COM %1 to COM %2")
                                                    .arg(PortMap::FirstCom)
                                                    .arg(PortMap::LastCom)}));
    const QString path = request.portPath.value_or(QString()).trimmed();
    // The path is examined only when it was sent, and sent from another computer; a peer on this
    // machine may name any path as far as this check goes.
    if (const auto refusal = request.portPath && !local ? PortMap::refusedFromAfar(path) : std::nullopt)
        problems.insert(PortPathMember, problem({*refusal}));

    // The last exit before anything is written. All problems go back together, so the page can
    // mark each field at once.
    if (!problems.isEmpty())
        return {422, {{QStringLiteral("saved"), false}, {QStringLiteral("problems"), problems}}};

    try {
        // A port sent without a path keeps the path it already has: choosing COM 5 alone stores
        // COM 5 with its present device.
        if (request.com || request.portPath)
            PortMap::storeChoice(m_profile, com, request.portPath ? path : PortMap(m_profile).devicePath(com));
        focuser.takeSetup(checked);
    } catch (const DriverError &e) {
        // The exception can come after some values were already stored, hence "Not every setting"
        // rather than "nothing".
        return {500,
                {{QStringLiteral("saved"), false},
                 {QStringLiteral("error"), QStringLiteral("Not every setting could be stored: ") + e.description()}}};
    }
    // Built after storing, so it shows the values as taken, corrections included.
    QJsonObject saved = view(focuser, true);
    saved.insert(QStringLiteral("saved"), true);
    saved.insert(QStringLiteral("notes"), notes);
    return {200, saved};
}

} // namespace kelto::alpaca
