// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kelto {
class Profile;
}

// The two settings version ladders.  Each rung reads RegVer afresh, so one
// run can climb several rungs; the order of the writes is part of the
// contract (tools and older drivers read the same store).
namespace kelto::settings {

// Start-up: "5.0.11", "5.0.12", "6.0.0" and "6.0.1" are relabelled "6.0.5"
// and keep their values; any other version but "6.0.5" gets every default,
// after a copy of the store when it held a version (Profile::keepCopy).
void runMainLadder(Profile &p);

// The client's setup: acts only when RegVer was changed after start-up; then
// everything older than "6.0.5" ends with the client defaults, after a copy
// of the store.
void runClientLadder(Profile &p);

} // namespace kelto::settings
