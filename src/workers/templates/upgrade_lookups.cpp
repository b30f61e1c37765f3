#include "workers/templates/upgrade_lookups.h"

#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/statement.h"

namespace tovik::workers {

namespace {

}  // namespace

Result<std::optional<int64_t>> last_save_result_step_position(store::Database& connection, std::string_view worker_id) {
    return store::query_row(
        connection,
        "SELECT position FROM worker_steps WHERE worker_id=?1 AND step_type='save_result' ORDER BY position DESC LIMIT "
        "1",
        [](const store::Row& row) { return row.integer(0); }, worker_id);
}

Result<bool> worker_has_read_job_postings_step(store::Database& connection, std::string_view worker_id) {
    return store::query_bool(
        connection, "SELECT EXISTS(SELECT 1 FROM worker_steps WHERE worker_id=?1 AND step_type='read_job_postings')",
        worker_id);
}

Result<std::optional<StepIdAndFlag>> find_worker_step_of_type(store::Database& connection,
                                                              std::string_view worker_id, std::string_view step_type) {
    return store::query_row(
        connection,
        "SELECT id,is_enabled FROM worker_steps WHERE worker_id=?1 AND step_type=?2 ORDER BY position LIMIT 1",
        [](const store::Row& row) -> Result<StepIdAndFlag> {
            return StepIdAndFlag{TRY(row.text(0)), TRY(row.boolean(1))};
        },
        worker_id, step_type);
}

Result<bool> query_has_queue_job_matches_step(store::Database& connection, std::string_view worker_id) {
    return store::query_bool(
        connection, "SELECT EXISTS(SELECT 1 FROM worker_steps WHERE worker_id=?1 AND step_type='queue_job_matches')",
        worker_id);
}

Result<std::optional<std::string>> first_reddit_researcher_worker(store::Database& connection) {
    return store::query_row(
        connection, "SELECT id FROM workers WHERE template_id = 'reddit-researcher' ORDER BY created_at LIMIT 1",
        store::read_text_row);
}

Result<std::optional<std::string>> first_reddit_researcher_worker_id(store::Database& connection) {
    return store::query_row(connection,
                            "SELECT id FROM workers WHERE template_id='reddit-researcher' ORDER BY created_at LIMIT 1",
                            store::read_text_row);
}

Result<int64_t> query_next_position_before_marketplace_messages(store::Database& connection,
                                                                std::string_view worker_id) {
    return store::query_integer(connection,
                                "SELECT COALESCE(MAX(position)+1,0) FROM worker_steps WHERE worker_id=?1 AND "
                                "step_type<>'prepare_marketplace_messages'",
                                worker_id);
}

Result<std::optional<std::string>> find_prepare_marketplace_messages_step(store::Database& connection,
                                                                          std::string_view worker_id) {
    return store::query_row(
        connection,
        "SELECT id FROM worker_steps WHERE worker_id=?1 AND step_type='prepare_marketplace_messages' LIMIT 1",
        store::read_text_row, worker_id);
}

Result<std::optional<StepIdAndSettings>> first_extract_links_step(store::Database& connection,
                                                                 std::string_view worker_id) {
    return store::query_row(
        connection,
        "SELECT id,config_json FROM worker_steps WHERE worker_id=?1 AND step_type='extract_links' ORDER BY position "
        "LIMIT 1",
        [](const store::Row& row) -> Result<StepIdAndSettings> {
            return StepIdAndSettings{TRY(row.text(0)), TRY(row.text(1))};
        },
        worker_id);
}

}  // namespace tovik::workers
