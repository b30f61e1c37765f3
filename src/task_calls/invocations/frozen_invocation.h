#pragma once
// What a child run was started with, read back and proven again at each use: the frozen
// copy of a call, the website authority the child inherited, and the recorded JSON texts
// that task calls read from runs within their size limits.

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/task_calls/task_calls.h"
#include "store/sqlite/database.h"
#include "support/result.h"
#include "task_calls/invocations/invocation.h"

namespace tovik::task_calls {

// The stored frozen copy of the call, proven by size (10 MiB), digest, readability, its
// definition's task and digest against the pin, the snapshot checks and, when present, the
// inherited authority. Reads on the caller's connection, inside its transaction if any.
Result<records::FrozenInvocation> load_verified_frozen_invocation(store::Database& connection,
                                                                  const TaskCallInvocation& invocation);

// A 64-digit lower-case hexadecimal id and at most 500 exact canonical http or https
// origins.
Result<> validate_inherited_authority(const records::InheritedBrowserAuthority& authority);

// `text` parsed as JSON when it is at most `byte_limit` bytes long; the refusals say the
// recorded data is too large or unreadable, never the parser's own words.
Result<nlohmann::json> read_recorded_json(std::string_view text, std::size_t byte_limit);

}  // namespace tovik::task_calls
