#pragma once
// The views in which the state of runs reaches the user interface: one run, one step of
// a run, one attempt at a step, and the key of a website action awaiting review. They
// are filled by the run engine's row readers; keys ending in `Json` carry stored JSON
// documents as unparsed text.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// The campaign occurrence that started a run.
struct CampaignOrigin {
    std::string campaign_id;
    std::string occurrence_id;
};

struct WorkerRun {
    // Left out of the written object when the run has no campaign origin.
    std::optional<CampaignOrigin> campaign_origin;
    // The browser profile whose window still shows this failed run; at most one run of a page.
    std::optional<std::string> failed_browser_profile_id;
    std::string runtime_kind;  // "browser", "local" or "legacy"
    std::string id;
    std::string worker_id;
    std::string status;
    int64_t started_at = 0;
    std::optional<int64_t> completed_at;
    std::string trigger_type;
    std::string execution_mode;
    std::optional<std::string> error_summary;
    std::optional<std::string> failed_step_label;
    std::optional<int64_t> scheduled_for;
    std::optional<std::string> screenshot_path;
    std::optional<std::string> screenshot_metadata_json;
    std::optional<std::string> plan_version_id;
    std::optional<std::string> plan_json_snapshot;
    std::string requested_execution_location;
    std::string resolved_execution_location;
    std::string execution_host_type;
    std::optional<std::string> execution_host_id;
    std::string execution_target_validation_json;
    std::string handoff_state;
    std::string cancellation_state;
    std::string capability_resolution_json;
    std::string connection_resolution_json;
    std::optional<std::string> workflow_execution_id;
    std::optional<int64_t> resume_at;
    int64_t created_at = 0;
};

struct WorkerStepRun {
    std::string id;
    std::string worker_run_id;
    std::string worker_step_id;
    std::optional<std::string> plan_step_id;
    int64_t position = 0;
    std::string label;      // snapshot, else the step's label, else "Task step"
    std::string step_type;  // snapshot, else the step's type, else "task_step"
    std::string status;
    int64_t started_at = 0;  // 0 while queued
    std::optional<int64_t> completed_at;
    std::optional<std::string> output_json;
    std::optional<std::string> error_message;
    std::optional<std::string> screenshot_path;
    std::optional<std::string> screenshot_metadata_json;
    std::string approval_state;  // "not_required" when the column is null
    std::optional<int64_t> approval_requested_at;
    std::optional<int64_t> approval_decided_at;
    std::optional<std::string> approval_authorization;
    std::optional<std::string> config_json_snapshot;
    std::optional<std::string> contract_json_snapshot;
    std::optional<int64_t> resume_at;
    int64_t attempt_count = 0;
    // Repair objects (`revision`, `beforeConfig`, `afterConfig`, `afterAttempt`,
    // `createdAt`) in ascending revision order; empty, never null, without repairs.
    std::vector<nlohmann::json> target_repairs;
};

struct WorkerStepAttempt {
    std::string id;
    std::string worker_step_run_id;
    std::string worker_run_id;
    int64_t attempt_number = 0;
    std::string status;
    int64_t started_at = 0;
    std::optional<int64_t> completed_at;
    std::optional<std::string> error_message;
};

// The offer to reopen the page of a failed source read and retry it: the run's failed
// step run and attempt, the address it read and whether that address may be reopened.
struct ReopenRunPageRequest {
    std::string profile_id;
    std::string run_id;
    std::string step_run_id;
    int64_t attempt = 0;
    std::string url;
    bool can_reopen = false;  // the address is an ordinary web page, not a challenge page
};

// One state of a website action awaiting review; the user interface sends it back and
// any difference means the action changed since the user looked at it.
struct BrowserActionApproval {
    std::string step_run_id;
    int64_t attempt_count = 0;
    int64_t repair_revision = 0;
    std::optional<int64_t> requested_at;

    friend bool operator==(const BrowserActionApproval&, const BrowserActionApproval&) = default;
};

// The approval card as the browser controls had drawn it when the person pressed "Approve
// this step": the page it named (the focused run state's `approvalPage`, as received), the
// moment it was drawn as it then read and the moment of the press, both in milliseconds on
// the controls page's own event clock.
struct ApprovalCard {
    nlohmann::json page;
    double drawn_at = 0;
    double pressed_at = 0;
};

const RecordSpec& record_spec(std::type_identity<CampaignOrigin>);
const RecordSpec& record_spec(std::type_identity<WorkerRun>);
const RecordSpec& record_spec(std::type_identity<WorkerStepRun>);
const RecordSpec& record_spec(std::type_identity<WorkerStepAttempt>);
const RecordSpec& record_spec(std::type_identity<ReopenRunPageRequest>);
const RecordSpec& record_spec(std::type_identity<BrowserActionApproval>);
const RecordSpec& record_spec(std::type_identity<ApprovalCard>);

}  // namespace tovik::records
