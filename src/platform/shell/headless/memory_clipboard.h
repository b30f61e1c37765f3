#pragma once
// A clipboard held in memory, for tests and the headless shell.

#include <mutex>
#include <optional>
#include <string>

#include "platform/shell/clipboard.h"

namespace tovik::platform::shell::headless {

// Thread-safe.
class MemoryClipboard final : public Clipboard {
public:
    Result<> write_text(std::string_view text) override;

    // The last text written; nothing before the first write.
    std::optional<std::string> text() const;

    // While set, every write fails with this text and keeps nothing.
    void set_failure(std::optional<std::string> message);

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_text;     // guarded by m_mutex
    std::optional<std::string> m_failure;  // guarded by m_mutex
};

}  // namespace tovik::platform::shell::headless
