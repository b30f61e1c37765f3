/*
 * Writes and looks up one row per cancelled stage, keyed by run id and stage id joined into one
 * text. The writer opens its own connection, while the lookup runs on the one its caller holds.
 */
#include "ai/stage_cancellation.h"

#include "ai/record_ids.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "support/text.h"

namespace tovik::ai {

namespace {

// Writer and lookup must share this key: run "r1" and stage "s2" give "r1:s2" in both.
std::string scope_key(std::string_view run_id, std::string_view stage_id) {
    return std::string(run_id).append(":").append(stage_id);
}

}  // namespace

Result<> cancel_ai_stage(std::string_view run_id, std::string_view stage_id) {
    // Trimming serves only this blank test; the key keeps surrounding spaces, so " r1" and "r1"
    // are different runs.
    if (support::trim_white_space(run_id).empty() || support::trim_white_space(stage_id).empty())
        return fail("A run and stage are required for cancellation");
    auto connection = TRY(store::open_database());
    store::Statement insert =
        TRY(connection.prepare("INSERT OR REPLACE INTO ai_cancellations (scope_key,requested_at) VALUES (?1,?2)"));
    TRY(insert.bind_all(scope_key(run_id, stage_id), ai_clock_now_ms()));
    return insert.run();
}

Result<bool> is_ai_stage_cancelled(store::Database& connection, const std::optional<std::string>& run_id,
                                   const std::optional<std::string>& stage_id) {
    if (!run_id || !stage_id)
        return false;
    return store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM ai_cancellations WHERE scope_key=?1)",
                             scope_key(*run_id, *stage_id));
}

}  // namespace tovik::ai
