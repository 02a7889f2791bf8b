// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/IndiLog.h"

namespace kelto::indi {
// Defines the category that the INDI server's log writes to.
Q_LOGGING_CATEGORY(lcIndi, "kelto.indi")
}
