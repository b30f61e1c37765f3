/*
 * Hands out the mutex inside a Held, or refuses once a holder has marked the lock broken.
 */
#include "support/breakable_lock.h"

namespace tovik::support {

void BreakableLock::Held::mark_broken() { m_lock->m_broken = true; }

Result<BreakableLock::Held> BreakableLock::acquire() {
    std::unique_lock held(m_mutex);
    if (m_broken)
        return fail(m_broken_sentence);
    return Held(*this, std::move(held));
}

}  // namespace tovik::support
