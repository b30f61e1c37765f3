#pragma once
// Row readers of task calls: the frozen steps of a child run, and the published versions
// of a callable task. Both return plain tuples; the JSON they carry stays text.

#include <cstdint>
#include <string>
#include <tuple>

#include "store/sqlite/statement.h"
#include "support/result.h"

namespace tovik::store {

// A child run's step as it was frozen: 0 worker step id (text), 1 position (integer),
// 2 step type snapshot, 3 label snapshot and 4 the repaired or else the snapshotted
// configuration JSON (texts). A NULL in any of the texts fails the row.
using FrozenStep = std::tuple<std::string, std::int64_t, std::string, std::string, std::string>;
Result<FrozenStep> read_frozen_step_row(const Row& row);

// A callable version: 0 id and 1 digest (texts), 2 version number and 3 creation time
// (integers).
using CallableVersion = std::tuple<std::string, std::string, std::int64_t, std::int64_t>;
Result<CallableVersion> read_callable_version_row(const Row& row);

}  // namespace tovik::store
