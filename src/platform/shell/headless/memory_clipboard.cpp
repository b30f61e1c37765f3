/*
 * Swaps one stored text under a mutex that the reader and the failure switch also take.
 */
#include "platform/shell/headless/memory_clipboard.h"

namespace tovik::platform::shell::headless {

Result<> MemoryClipboard::write_text(std::string_view text) {
    std::lock_guard lock(m_mutex);
    // Tested before the store, so a refused write keeps the earlier text: after "a", a failing "b"
    // still reads "a".
    if (m_failure)
        return fail(*m_failure);
    m_text = std::string(text);
    return {};
}

std::optional<std::string> MemoryClipboard::text() const {
    std::lock_guard lock(m_mutex);
    return m_text;
}

void MemoryClipboard::set_failure(std::optional<std::string> message) {
    std::lock_guard lock(m_mutex);
    m_failure = std::move(message);
}

}  // namespace tovik::platform::shell::headless
