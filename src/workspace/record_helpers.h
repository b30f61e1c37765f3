#pragma once
// The operations every workspace command shares before it reaches the store: the clock,
// record identifiers, and the trimming of text arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::workspace {

// Milliseconds since the Unix epoch, rounded down. A system clock before the epoch fails
// with "second time provided was later than self". Any thread.
Result<std::int64_t> workspace_now_ms();

// "<prefix>_" and 40 lowercase hexadecimal digits: the SHA-1 digest of the prefix, the
// nanoseconds since the Unix epoch, the process id and a process-wide counter. The clock
// alone would give two records of one kind made within one clock tick the same
// identifier; the counter keeps every identifier of the process distinct, and the
// process id keeps two processes that read the same tick apart. Fails like
// workspace_now_ms before the epoch. Any thread.
Result<std::string> new_workspace_record_id(std::string_view prefix);

// `text` without white space (the Unicode White_Space property) at either end; when
// nothing is left, fails with `label` followed by " is required".
Result<std::string> required_workspace_text(std::string_view text, std::string_view label);

// `text` trimmed as above; nothing when it was not given or nothing is left.
std::optional<std::string> optional_workspace_text(const std::optional<std::string>& text);

}  // namespace tovik::workspace
