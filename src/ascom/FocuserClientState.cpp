/*
 * Answers whether a client is connected from the shared link flag.
 */
#include "ascom/Focuser.h"

#include "core/DriverState.h"

namespace kelto {

bool Focuser::isClientConnected() const { return m_s.g_bLinked; }

} // namespace kelto
