// SPDX-License-Identifier: GPL-3.0-or-later
#include "WireFaults.h"

namespace kelto::sim {

QByteArray WireFaults::keyOf(const Command &command)
{
    if (command.kind != Command::Kind::Device)
        return command.code;
    // The five slot reads are told apart by their digit.
    if (command.code == "RQ")
        return command.code + command.argument;
    return command.code;
}

std::optional<QByteArray> WireFaults::apply(const Command &command, std::optional<QByteArray> reply) const
{
    if (silent)
        return std::nullopt;
    const auto found = m_overrides.constFind(keyOf(command));
    if (found != m_overrides.constEnd())
        reply = *found;
    // An override may itself hold no value, so this test has to follow the lookup.
    if (!reply)
        return std::nullopt;
    QByteArray bytes = *reply;
    if (garbage)
        bytes.fill('x');
    if (shortReplies)
        bytes.chop(1);
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace kelto::sim
