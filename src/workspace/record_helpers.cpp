/*
 * Supplies the time, identifier and text checks that the create commands run before they open the
 * database. Both the millisecond clock and the identifiers draw on one epoch reading, so they fail
 * alike. Only the identifier counter is shared between calls, and it is atomic.
 */
#include "workspace/record_helpers.h"

#include <atomic>
#include <chrono>

#include <unistd.h>

#include "support/crypto.h"
#include "support/text.h"

namespace tovik::workspace {
namespace {

constexpr const char* k_clock_before_epoch = "second time provided was later than self";

Result<std::chrono::nanoseconds> since_epoch() {
    const auto elapsed = std::chrono::system_clock::now().time_since_epoch();
    // Refusing negative times also keeps the later casts rounding down, since duration_cast
    // truncates toward zero.
    if (elapsed.count() < 0)
        return fail(k_clock_before_epoch);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
}

}  // namespace

Result<std::int64_t> workspace_now_ms() {
    const auto elapsed = TRY(since_epoch());
    // 1,999,999 nanoseconds give 1.
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

Result<std::string> new_workspace_record_id(std::string_view prefix) {
    static std::atomic<std::uint64_t> counter{0};
    const auto elapsed = TRY(since_epoch());
    // Relaxed order is enough: only the uniqueness of the number matters, and no other data
    // depends on it.
    const std::uint64_t sequence = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    std::string seed(prefix);
    // The colons keep neighbouring numbers apart: 1 then 23 differs from 12 then 3.
    seed.append(":").append(std::to_string(elapsed.count()));
    seed.append(":").append(std::to_string(::getpid()));
    seed.append(":").append(std::to_string(sequence));
    return std::string(prefix).append("_").append(support::sha1_hex(seed));
}

Result<std::string> required_workspace_text(std::string_view text, std::string_view label) {
    std::string_view trimmed = support::trim_white_space(text);
    if (trimmed.empty())
        return fail(std::string(label) + " is required");
    // Copied, because the trimmed view points into the caller's text.
    return std::string(trimmed);
}

std::optional<std::string> optional_workspace_text(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    std::string_view trimmed = support::trim_white_space(*text);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

}  // namespace tovik::workspace
