#pragma once
// Identifiers and clock readings of the AI records.

#include <cstdint>
#include <string>
#include <string_view>

namespace tovik::ai {

// The prefix, "_" and 40 lowercase hexadecimal digits: the SHA-1 of
// "prefix:seed:pid:milliseconds:counter", the counter process-wide and atomic, so two ids
// made in one millisecond by different threads differ. Any thread; never fails.
std::string new_hashed_record_id(std::string_view prefix, std::string_view seed);

// Milliseconds since the Unix epoch; 0 when the clock reads earlier.
std::int64_t ai_clock_now_ms();

}  // namespace tovik::ai
