// SPDX-License-Identifier: GPL-3.0-or-later
#include "alpaca/AlpacaLog.h"

namespace kelto::alpaca {
Q_LOGGING_CATEGORY(lcAlpaca, "kelto.alpaca")
}
