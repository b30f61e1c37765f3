#pragma once
// Identifiers of the step-execution and creative media records.

#include <string>
#include <string_view>

namespace tovik::step_config {

// "<prefix>_<milliseconds since the epoch>_<process id>_<counter>": the counter is one
// process-wide atomic shared by every media record id, starting at 0. Any thread.
std::string new_media_record_id(std::string_view prefix);

}  // namespace tovik::step_config
