#pragma once
// Record identifiers: "<prefix>_<milliseconds>_<counter>", e.g. "run_1718000000000_4271900351286047".

#include <string>
#include <string_view>

namespace tovik::store {

// The prefix names the kind of record and may itself hold underscores or hyphens. The
// time is read first, then one process-wide counter is taken, so two identifiers of the
// same millisecond differ in their counter. The counter starts at a random sixteen-digit
// value in each process (a forked child draws its own), so identifiers made by different
// processes on one store differ too. Any thread; never fails.
std::string new_id(std::string_view prefix);

}  // namespace tovik::store
