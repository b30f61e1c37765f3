#pragma once
// Identifiers of the marketing records: "<prefix>_<milliseconds>_<counter>".

#include <string>
#include <string_view>

namespace tovik::marketing::tables {

// The prefix, the current time in milliseconds (0 before 1970) and the next value of a
// process-wide counter that belongs to the marketing records alone and starts at 1, joined
// by "_". The counter is taken in one atomic step, so two ids of one millisecond differ
// on any thread. Never fails; touches no store.
std::string new_marketing_record_id(std::string_view prefix);

}  // namespace tovik::marketing::tables
