// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/HaltRequest.h"

namespace kelto {

// One counter under one mutex puts calls and halts in a single order: a call keeps the number
// arrive() gave it, and a halt leaves its own in m_lastHalt. The pending flag is separate, so
// taking or clearing a request does not undo that order.
std::uint64_t HaltRequest::arrive()
{
    const std::lock_guard lock(m_mutex);
    return ++m_arrivals;
}

std::uint64_t HaltRequest::arrivals() const
{
    const std::lock_guard lock(m_mutex);
    return m_arrivals;
}

void HaltRequest::ask()
{
    const std::lock_guard lock(m_mutex);
    m_lastHalt = ++m_arrivals;
    m_pending = true;
}

void HaltRequest::ask(std::uint64_t arrival)
{
    const std::lock_guard lock(m_mutex);
    // Asked for already, at once; or a later halt stands.
    if (arrival <= m_lastHalt)
        return;
    m_lastHalt = arrival;
    m_pending = true;
}

bool HaltRequest::pending() const
{
    const std::lock_guard lock(m_mutex);
    return m_pending;
}

bool HaltRequest::take()
{
    const std::lock_guard lock(m_mutex);
    const bool was = m_pending;
    m_pending = false;
    return was;
}

void HaltRequest::clear()
{
    const std::lock_guard lock(m_mutex);
    m_pending = false;
}

bool HaltRequest::overtakes(std::uint64_t arrival) const
{
    const std::lock_guard lock(m_mutex);
    // With the last halt at 7, call 5 is overtaken and call 8 is not.
    return arrival != 0 && m_lastHalt > arrival;
}

bool HaltRequest::admitMove(std::uint64_t arrival)
{
    const std::lock_guard lock(m_mutex);
    if (arrival != 0 && m_lastHalt > arrival)
        return false;
    // Still under the lock of the test above, so no halt can slip in between and be dropped
    // unseen.
    m_pending = false;
    return true;
}

} // namespace kelto
