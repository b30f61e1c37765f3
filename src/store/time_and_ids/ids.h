#pragma once
// Record identifiers: "<prefix>_<milliseconds>_<counter>", e.g. "run_1718000000000_5".

#include <string>
#include <string_view>

namespace tovik::store {

// The prefix names the kind of record and may itself hold underscores or hyphens. The
// time is read first, then one process-wide counter (starting at 1) is taken, so two
// identifiers of the same millisecond differ in their counter. Any thread; never fails.
std::string new_id(std::string_view prefix);

}  // namespace tovik::store
