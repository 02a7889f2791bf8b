// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kelto {

struct DriverState;

// Client-side temperature compensation.  TempCompStep runs on every tick
// while a probe is present; do_tempcomp is one pass a client asks for.
void TempCompStep(DriverState &s);
void do_tempcomp(DriverState &s);

} // namespace kelto
