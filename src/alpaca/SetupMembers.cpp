// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/SetupMembers.h"

#include "core/SettingsSchema.h"
#include "core/TextFormat.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace kelto::alpaca {

namespace {

namespace st = settings;
using setupfields::Field;

// Longer than any value or device path a setup could need.
constexpr qsizetype MaxTextLength = 1024;

} // namespace

// The table has static storage and is returned by reference, which parseSetupRequest relies on: it
// takes begin() and end() from separate calls, and they must belong to one array. The page's
// script lists the same eight names as input ids, so a field added here is accepted by the parser
// but not shown or sent by the page until it is added there too.
const std::array<Field, 8> &pageNumbers()
{
    static constexpr std::array<Field, 8> Numbers{Field::MaxStep,     Field::MaxInc,      Field::FastModeDelay,
                                                  Field::phaseSelect, Field::TempMax,     Field::TempSteps,
                                                  Field::TempAvgCnt,  Field::BacklashComp};
    return Numbers;
}

// The page has no inputs for these. Its script keeps a refused one's corrected text and merges it
// into the next save, so the parser must accept the names.
const std::array<Field, 3> &hiddenNumbers()
{
    static constexpr std::array<Field, 3> Numbers{Field::StepTime, Field::StepTimeOff, Field::StepSize};
    return Numbers;
}

// Pairs each flag with its setting, whose key is the member's name. Both memberName and
// parseSetupRequest read this table, so one new row makes a flag named and accepted. The page
// sends Absolute from a pair of radio buttons, the other six from checkboxes.
const std::array<FlagMember, 7> &pageFlags()
{
    static constexpr std::array<FlagMember, 7> Flags{{
        {SetupFlag::Absolute, &st::Absolute},
        {SetupFlag::HalfStep, &st::HalfStep},
        {SetupFlag::FullTorque, &st::FullTorque},
        {SetupFlag::CoilsOff, &st::CoilsOff},
        {SetupFlag::Centigrade, &st::Centigrade},
        {SetupFlag::Synchronous, &st::Synchronous},
        {SetupFlag::BacklashDir, &st::BacklashDir},
    }};
    return Flags;
}

// A field whose rule has no setting gives a null string.
QString memberName(Field field)
{
    const settings::Setting *setting = setupfields::ruleFor(field).setting;
    return setting ? setting->key() : QString();
}

// A flag that is not in the table gives a null string.
QString memberName(SetupFlag flag)
{
    for (const FlagMember &m : pageFlags())
        if (m.flag == flag)
            return m.setting->key();
    return QString();
}

// All or nothing: the first member that fails returns its reason and the partly filled request is
// dropped. An empty object is valid and changes nothing.
std::variant<SetupRequest, QString> parseSetupRequest(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // A JSON array parses without an error, so the kind of the document is tested as well.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return QStringLiteral("A setup is a JSON object of the members it changes");

    SetupRequest request;
    const QJsonObject members = doc.object();
    for (auto it = members.begin(); it != members.end(); ++it) {
        const QString name = it.key();
        const QJsonValue value = it.value();
        const auto named = [&](Field f) { return memberName(f) == name; };
        std::optional<Field> number;
        if (const auto it = std::find_if(pageNumbers().begin(), pageNumbers().end(), named); it != pageNumbers().end())
            number = *it;
        else if (const auto hidden = std::find_if(hiddenNumbers().begin(), hiddenNumbers().end(), named);
                 hidden != hiddenNumbers().end())
            number = *hidden;
        const auto flag = std::find_if(pageFlags().begin(), pageFlags().end(),
                                       [&](const FlagMember &m) { return m.setting->key() == name; });
        // Only the kind and length are judged here. "MaxInc": "500" is stored as the text "500",
        // and "abc" would be stored too, for the later check to judge.
        if (number) {
            // A number sent as JSON is checked as its plain decimal text.
            if (value.isDouble() && std::isfinite(value.toDouble()))
                request.change.numbers[*number] = text::fromReal(value.toDouble());
            else if (value.isString() && value.toString().size() <= MaxTextLength)
                request.change.numbers[*number] = value.toString();
            else
                return QStringLiteral("%1 must be a number, or its text").arg(name);
        } else if (flag != pageFlags().end() || name == ResetPositionMember) {
            // Only a JSON boolean passes; 1 and "true" are refused.
            if (!value.isBool())
                return QStringLiteral("%1 must be true or false").arg(name);
            if (flag != pageFlags().end())
                request.change.flags[flag->flag] = value.toBool();
            else
                request.change.resetPosition = value.toBool();
        } else if (name == ComPortMember) {
            // The fallback -1 is out of range. 3 and 3.0 pass, 3.5 differs from its floor and
            // fails, and 0 and 1000 are both allowed, so the cast to int loses nothing.
            const double com = value.toDouble(-1);
            if (!value.isDouble() || com != std::floor(com) || com < 0 || com > 1000)
                return QStringLiteral("%1 must be the number of a COM port").arg(name);
            request.com = int(com);
        } else if (name == PortPathMember) {
            // An empty path is accepted and sets portPath to an empty string, which differs from a
            // member left out: that leaves portPath without a value.
            if (!value.isString() || value.toString().size() > MaxTextLength)
                return QStringLiteral("%1 must be a device path").arg(name);
            request.portPath = value.toString();
        } else {
            // The name comes from the request and can be of any length, so the answer repeats at
            // most 100 characters of it.
            return QStringLiteral("The setup has no member \"%1\"").arg(name.left(100));
        }
    }
    return request;
}

} // namespace kelto::alpaca
