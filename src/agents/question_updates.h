#pragma once
// The user's list of open and answered questions across tasks, with whether an outside
// agent's suggestion waits for each.

#include <filesystem>
#include <vector>

#include "store/row_readers/question_row_readers.h"
#include "support/result.h"

namespace tovik::agents {

// Newest first (resolution time, else creation time), then by id. Opens `tovik.sqlite`
// in `data_dir` read-only, waiting up to 5 seconds for another connection's lock; fails
// with "The task questions could not be loaded." when it cannot be opened, or with the
// store's text.
Result<std::vector<store::AgentQuestionSummary>> list_question_updates(const std::filesystem::path& data_dir);

}  // namespace tovik::agents
