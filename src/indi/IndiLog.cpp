/*
 * Defines the log category shared by the INDI code.
 */
#include "indi/IndiLog.h"

namespace kelto::indi {
Q_LOGGING_CATEGORY(lcIndi, "kelto.indi")
}
