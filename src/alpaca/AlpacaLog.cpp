/*
 * Defines the category that the header declares; it must exist exactly once.
 */
#include "alpaca/AlpacaLog.h"

namespace kelto::alpaca {
Q_LOGGING_CATEGORY(lcAlpaca, "kelto.alpaca")
}
