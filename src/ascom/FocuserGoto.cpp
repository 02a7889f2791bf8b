/*
 * Throws NotImplemented whatever slot is asked for, so nothing is queued from here.
 */
#include "ascom/Focuser.h"

#include "core/DriverError.h"

namespace kelto {

void Focuser::GotoStoredPosition(int)
{
    throw DriverError(errors::NotImplemented, errors::DriverSource,
                      QStringLiteral("Stored-position go-to is not available yet"));
}

} // namespace kelto
