/*
 * Appends each accepted URL to a list under a mutex and launches nothing.
 */
#include "platform/shell/headless/recording_link_opener.h"

namespace tovik::platform::shell::headless {

Result<> RecordingLinkOpener::open(std::string_view url) {
    std::lock_guard lock(m_mutex);
    if (m_failure)
        return fail(*m_failure);
    // Repeats are kept: opening one link twice lists it twice.
    m_opened.emplace_back(url);
    return {};
}

std::vector<std::string> RecordingLinkOpener::opened() const {
    std::lock_guard lock(m_mutex);
    // Copied under the lock, so later opens do not change the caller's list.
    return m_opened;
}

void RecordingLinkOpener::set_failure(std::optional<std::string> message) {
    std::lock_guard lock(m_mutex);
    m_failure = std::move(message);
}

}  // namespace tovik::platform::shell::headless
