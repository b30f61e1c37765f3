#pragma once
// The run records of marketing workflow runs: the run itself, its fixed stage step runs and
// the review, assembly and scheduling step runs recorded when those happen outside the run.
// Every function runs one statement on the caller's connection, inside the caller's
// transaction if it holds one, and answers the rows it changed; a failure is the store's text.

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::run_records {

// A running marketing run, executed locally on the desktop app and carried by this process
// (store/carriers/run_carriers.h).
struct NewMarketingRun {
    std::string_view run_id;
    std::string_view worker_id;
    std::int64_t started_at = 0;
    std::string_view trigger_type;
    std::string_view execution_mode;
    std::optional<std::int64_t> scheduled_for;
    std::optional<std::string_view> plan_version_id;
    std::string_view target_validation_json;
    std::string_view capability_resolution_json;
    std::string_view connection_resolution_json;
    std::string_view workflow_execution_id;
    std::optional<std::string_view> campaign_occurrence_id;
    std::optional<std::string_view> campaign_assignment_id;
    std::optional<std::string_view> campaign_input_json;
    std::optional<std::int64_t> campaign_preserved_next_run_at;
};
Result<std::int64_t> insert_marketing_run(store::Database& connection, const NewMarketingRun& run);

// One stage step run of a marketing run.
struct NewMarketingStepRun {
    std::string_view step_run_id;
    std::string_view run_id;
    std::string_view worker_step_id;
    std::int64_t position = 0;
    std::string_view status;
    std::int64_t started_at = 0;
    std::optional<std::int64_t> completed_at;
    std::string_view plan_step_id;
    std::string_view step_type;
    std::string_view label;
    std::string_view config_json;
    std::optional<std::string_view> contract_json;
    std::optional<std::string_view> output_json;
};
Result<std::int64_t> insert_marketing_step_run(store::Database& connection, const NewMarketingStepRun& step);

// The queued campaign-image step run of a campaign run.
Result<std::int64_t> insert_campaign_image_step_run(store::Database& connection, std::string_view step_run_id,
                                                    std::string_view run_id, std::string_view label,
                                                    std::string_view config_json,
                                                    std::optional<std::string_view> contract_json);
// The queued campaign-image step run completes with `output_json` (started now if it never
// started).
Result<std::int64_t> complete_queued_campaign_image(store::Database& connection, std::string_view run_id,
                                                    std::int64_t now, std::string_view output_json);
// The same, keeping an end the step run already has.
Result<std::int64_t> complete_queued_campaign_image_keeping_end(store::Database& connection, std::string_view run_id,
                                                                std::string_view output_json, std::int64_t at);
// Completes the run's step runs that failed with `error`, keeping an end they already have.
Result<std::int64_t> complete_step_runs_failed_with(store::Database& connection, std::string_view run_id,
                                                    std::string_view error, std::string_view output_json,
                                                    std::int64_t at);

// The approved review of a campaign's copy, once per run.
Result<std::int64_t> record_campaign_review_step_run(store::Database& connection, std::string_view step_run_id,
                                                     std::string_view run_id, std::int64_t decided_at,
                                                     std::string_view output_json);
// Moves the times of that review step run to `decided_at`.
Result<std::int64_t> stamp_campaign_review_step_run(store::Database& connection, std::string_view run_id,
                                                    std::int64_t decided_at);
// The assembly of the approved post, once per run.
Result<std::int64_t> record_post_assembly_step_run(store::Database& connection, std::string_view step_run_id,
                                                   std::string_view run_id, std::int64_t decided_at,
                                                   std::string_view output_json);
// Moves the times of that assembly step run to `decided_at`.
Result<std::int64_t> stamp_post_assembly_step_run(store::Database& connection, std::string_view run_id,
                                                  std::int64_t decided_at);
// The explicit scheduling of publication job `job_id`, once per run and job.
Result<std::int64_t> record_post_schedule_step_run(store::Database& connection, std::string_view step_run_id,
                                                   std::string_view run_id, std::int64_t now,
                                                   std::string_view output_json, std::string_view job_id);

}  // namespace tovik::run_records
