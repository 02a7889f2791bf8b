// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CommandParser.h"

#include <QByteArray>
#include <QHash>

#include <optional>

namespace kelto::sim {

// Faults laid over the controller's answers, switched from the control
// channel.  They touch every reply alike (handshake, status and reads):
//   silent   nothing is answered (commands are still carried out);
//   garbage  as many "x" as the reply has characters;
//   short    the reply without its last character (a one-character reply
//            then sends nothing).
// An override replaces the controller's reply to one command, keyed by the
// command's text without ":" ("RP", "RQ2", "RI", "S"): a fixed text, or
// nothing at all.  Overrides also answer where the controller stays silent
// (a first model's second-model reads); garbage and short apply on top.
class WireFaults {
public:
    bool silent = false;
    bool garbage = false;
    bool shortReplies = false;

    void setOverride(const QByteArray &key, std::optional<QByteArray> reply) { m_overrides.insert(key, reply); }
    void clearOverride(const QByteArray &key) { m_overrides.remove(key); }

    // What goes on the wire for the controller's reply to command.
    std::optional<QByteArray> apply(const Command &command, std::optional<QByteArray> reply) const;

    // "RP", "RQ2", "S", "#": the key an override is found under.
    static QByteArray keyOf(const Command &command);

private:
    QHash<QByteArray, std::optional<QByteArray>> m_overrides;
};

} // namespace kelto::sim
