// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/PageSetup.h"

#include "core/DriverError.h"
#include "core/DriverState.h"
#include "core/SettingValues.h"
#include "core/SetupFlow.h"
#include "core/TextFormat.h"
#include "core/Trace.h"
#include "core/WorkRequests.h"
#include "platform/PortMap.h"

#include <QJsonArray>

namespace kelto::alpaca {

namespace {

using setupfields::Field;

QJsonObject problem(const QStringList &messages, const QString &fieldText = QString())
{
    QJsonObject p{{QStringLiteral("messages"), QJsonArray::fromStringList(messages)}};
    if (!fieldText.isNull())
        p.insert(QStringLiteral("text"), fieldText);
    return p;
}

} // namespace

PageSetup::PageSetup(DriverState &state, Profile &profile, SerialDeviceList devices)
    : m_s(state), m_profile(profile), m_devices(std::move(devices))
{
}

bool PageSetup::mustWait(const SetupCall &call) const
{
    return call.save && setupRefusal(m_s).isEmpty() && deviceWorkUnderWay(m_s);
}

SetupAnswer PageSetup::answer(const SetupCall &call)
{
    if (call.save)
        return save(*call.save, call.local);
    return {200, view(call.mayChange)};
}

QJsonObject PageSetup::view(bool mayChange)
{
    QJsonObject members;
    for (const Field f : pageNumbers())
        members.insert(memberName(f), setupfields::shownText(f, setupNumber(m_s, f)));
    for (const FlagMember &m : pageFlags())
        members.insert(m.setting->key(), setupFlag(m_s, m.flag));
    // A stored port that is no number selects none, as in the dialog.
    const int com = text::toInt32(settings::readText(m_profile, settings::ComPort)).value_or(0);
    members.insert(ComPortMember, PortMap::validCom(com) ? com : 0);

    QJsonObject view{
        {QStringLiteral("members"), members},
        {QStringLiteral("mayChange"), mayChange},
        {QStringLiteral("refusal"), setupRefusal(m_s)},
        {QStringLiteral("sensor"), m_s.g_bCanTemp},
        {QStringLiteral("trace"),
         QJsonObject{{QStringLiteral("Device"), trace::isOn(trace::Trace::Device)},
                     {QStringLiteral("Clients"), trace::isOn(trace::Trace::Clients)}}},
    };
    // Which device stands behind a port is this machine's business, told
    // to those who may change it.
    if (mayChange) {
        QJsonObject paths;
        const PortMap map(m_profile);
        for (int n = PortMap::FirstCom; n <= PortMap::LastCom; ++n)
            paths.insert(text::fromInt(n), map.devicePath(n));
        view.insert(QStringLiteral("portPaths"), paths);
        view.insert(QStringLiteral("devices"), QJsonArray::fromStringList(m_devices.present()));
    }
    return view;
}

SetupAnswer PageSetup::save(const SetupRequest &request, bool local)
{
    const QString refusal = setupRefusal(m_s);
    if (!refusal.isEmpty())
        return {409, {{QStringLiteral("saved"), false}, {QStringLiteral("refusal"), refusal}}};

    const CheckedSetup checked = checkSetup(m_s, request.change);
    QJsonObject problems;
    QJsonObject notes;
    for (const auto &[field, reading] : checked.readings) {
        QStringList messages;
        for (const setupfields::Correction &c : reading.corrections)
            if (!c.message.isEmpty())
                messages << c.message;
        const auto given = request.change.numbers.find(field);
        const QString typed = given == request.change.numbers.end()
                                  ? setupfields::shownText(field, setupNumber(m_s, field))
                                  : given->second;
        if (reading.rejected()) {
            // -9999 typed in is the dialog's own refusal, which it makes
            // without a word.
            if (messages.isEmpty())
                messages << QStringLiteral("%1 cannot be taken: it is the value that stands for a refused entry")
                                .arg(typed.trimmed());
            problems.insert(memberName(field), problem(messages, reading.fieldText(typed)));
        } else if (!messages.isEmpty()) {
            notes.insert(memberName(field), problem(messages));
        }
    }
    for (const auto &[flag, why] : checked.conflicts)
        problems.insert(memberName(flag), problem({why}));

    const int com = request.com.value_or(
        text::toInt32(settings::readText(m_profile, settings::ComPort)).value_or(0));
    if (request.com && !PortMap::validCom(com))
        problems.insert(ComPortMember,
                        problem({QStringLiteral("The serial port is one of COM %1 to COM %2")
                                     .arg(PortMap::FirstCom)
                                     .arg(PortMap::LastCom)}));
    // From another computer only a device can be named, never any file of
    // this machine.
    const QString path = request.portPath.value_or(QString()).trimmed();
    if (request.portPath && !local && !path.isEmpty() &&
        (!path.startsWith(QStringLiteral("/dev/")) || path.contains(QStringLiteral("/../"))))
        problems.insert(PortPathMember,
                        problem({QStringLiteral("From another computer, the device path must lie below /dev/")}));

    if (!problems.isEmpty())
        return {422, {{QStringLiteral("saved"), false}, {QStringLiteral("problems"), problems}}};

    try {
        if (request.com || request.portPath)
            PortMap::storeChoice(m_profile, com,
                                 request.portPath ? path : PortMap(m_profile).devicePath(com));
        SetupFromPage(m_s, checked);
    } catch (const DriverError &e) {
        return {500,
                {{QStringLiteral("saved"), false},
                 {QStringLiteral("error"), QStringLiteral("Not every setting could be stored: ") + e.description()}}};
    }
    QJsonObject saved = view(true);
    saved.insert(QStringLiteral("saved"), true);
    saved.insert(QStringLiteral("notes"), notes);
    return {200, saved};
}

} // namespace kelto::alpaca
