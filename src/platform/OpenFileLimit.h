// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kelto::platform {

// Lifts the process's soft limit on open files to its hard limit: every
// network client is a descriptor, and a desktop session's soft limit (often
// 1024) is not meant for servers.  The limit in force afterwards (-1 when
// it cannot be read).
long raiseOpenFileLimit();

} // namespace kelto::platform
