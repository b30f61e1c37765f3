#pragma once
// A link opener that only remembers what it was asked to open, for tests and the
// headless shell.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/link_opener.h"

namespace tovik::platform::shell::headless {

// Thread-safe.
class RecordingLinkOpener final : public LinkOpener {
public:
    Result<> open(std::string_view url) override;

    // The links opened successfully, in order.
    std::vector<std::string> opened() const;

    // While set, every open fails with this text and records nothing.
    void set_failure(std::optional<std::string> message);

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;     // guarded by m_mutex
    std::optional<std::string> m_failure;  // guarded by m_mutex
};

}  // namespace tovik::platform::shell::headless
