#pragma once
// Kept counts of stored results per task and scope, so that the result history shows how
// many results match a browse without counting the whole history: triggers on
// `worker_results` keep `result_history_counts` current on every insert, delete (also
// through a deleted task or run) and change of the saved and archived marks.

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

// Which results the history shows.
enum class HistoryScope {
    all,
    saved,     // saved and not archived
    archived,  // archived, saved or not
};

// Creates the count table and its triggers when missing, and then fills it once from the
// results already stored, inside one immediate transaction. Idempotent; records no
// schema version. Fails with the store's text.
Result<> ensure_result_history_counts(store::Database& connection);

// The number of results in the scope, of one task or of all. Reads the kept counts only.
Result<int64_t> kept_result_count(store::Database& connection, std::optional<std::string_view> worker_id,
                                  HistoryScope scope);

// The same, counting only the results of the tasks whose name holds `text` by the history's
// match (instr() after lower()). Reads the kept counts and the tasks' names only.
Result<int64_t> kept_result_count_of_tasks_named(store::Database& connection,
                                                 std::optional<std::string_view> worker_id, HistoryScope scope,
                                                 std::string_view text);

}  // namespace tovik::items
