#pragma once
// The one-row questions that the numbered schema upgrades ask about existing workers and
// their steps before they move, add, turn off or attach something. Each runs on the
// upgrade's connection and passes a store failure on as its text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

struct StepIdAndFlag {
    std::string id;
    bool is_enabled = false;
};

struct StepIdAndSettings {
    std::string id;
    std::string config_json;
};

// The position of the worker's last save_result step.
Result<std::optional<int64_t>> last_save_result_step_position(store::Database& connection, std::string_view worker_id);
Result<bool> worker_has_read_job_postings_step(store::Database& connection, std::string_view worker_id);
// The worker's first step of the type by position, disabled ones included.
Result<std::optional<StepIdAndFlag>> find_worker_step_of_type(store::Database& connection,
                                                              std::string_view worker_id, std::string_view step_type);
Result<bool> query_has_queue_job_matches_step(store::Database& connection, std::string_view worker_id);
// The oldest worker made from the template "reddit-researcher".
Result<std::optional<std::string>> first_reddit_researcher_worker(store::Database& connection);
Result<std::optional<std::string>> first_reddit_researcher_worker_id(store::Database& connection);
// One past the highest position among the worker's steps other than
// prepare_marketplace_messages; 0 without such steps.
Result<int64_t> query_next_position_before_marketplace_messages(store::Database& connection,
                                                                std::string_view worker_id);
Result<std::optional<std::string>> find_prepare_marketplace_messages_step(store::Database& connection,
                                                                          std::string_view worker_id);
// The worker's first extract_links step by position, with its settings text.
Result<std::optional<StepIdAndSettings>> first_extract_links_step(store::Database& connection,
                                                                 std::string_view worker_id);

}  // namespace tovik::workers
