/*
 * Makes record ids by hashing a text that differs from call to call, and reads the wall clock for
 * them.
 */
#include "ai/record_ids.h"

#include <atomic>
#include <chrono>

#include <unistd.h>

#include "support/crypto.h"

namespace tovik::ai {

std::string new_hashed_record_id(std::string_view prefix, std::string_view seed) {
    static std::atomic<std::uint64_t> counter{0};
    // The first value is 1. Prefix "req", seed "a", process 42 and time 1000 hash
    // "req:a:42:1000:1"; a second call in that millisecond ends in ":2". The counter also keeps
    // the texts apart when the clock is set back.
    const std::uint64_t value = counter.fetch_add(1) + 1;
    std::string text(prefix);
    text.append(":").append(seed).append(":").append(std::to_string(::getpid())).append(":");
    text.append(std::to_string(ai_clock_now_ms())).append(":").append(std::to_string(value));
    return std::string(prefix).append("_").append(support::sha1_hex(text));
}

std::int64_t ai_clock_now_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return ms < 0 ? 0 : ms;
}

}  // namespace tovik::ai
