#pragma once
// The user's two answers to a scheduled start that was delayed and waits for its retry:
// try it now, or skip the occurrence and move on to the next one.

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "records/engine/record_declaration.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

enum class RecoveryAction { retry, skip };
const records::EnumSpec& enum_spec(std::type_identity<RecoveryAction>);

// In one immediate transaction of its own on `connection`: when the worker is active and
// scheduled, still due at `scheduled_for` (not after `now`), delayed until `retry_at`, and
// has neither a live run nor a run of that occurrence, `retry` moves the retry to `now`
// (only while it lies ahead) and `skip` moves the worker to its next occurrence; each
// records its activity. Answers whether it changed anything (false for a stale request).
// A skip without a later occurrence fails with "Tovik could not calculate the next
// occurrence. Review the task’s schedule before skipping this one."; store failures give
// their text. Nothing is kept of a failed call.
Result<bool> act_on_delayed_scheduled_start(store::Database& connection, std::string_view worker_id,
                                            int64_t scheduled_for, int64_t retry_at, RecoveryAction action,
                                            int64_t now);

}  // namespace tovik::workers
