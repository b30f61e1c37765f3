#pragma once
// What the campaign commands answer: a campaign program with its active version, and the
// runtime view of one campaign (slot schedules, a page of occurrences with its cursors, the
// selected occurrence's task runs). Written with their keys in declared order.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// A campaign program row joined with its active version.
struct CampaignProgram {
    std::string id;
    std::string name;
    std::string status;
    std::string active_version_id;
    std::optional<std::string> external_kind;
    std::optional<std::string> external_id;
    std::int64_t created_at = 0;  // ms
    std::int64_t updated_at = 0;  // ms
    std::int64_t version_number = 0;
    std::string creation_mode;
    std::optional<std::string> schedule_error;
    nlohmann::json definition;  // the active version's definition; {} when its text is not JSON
};

// The schedule state of one slot.
struct CampaignScheduleEntry {
    std::string slot_id;
    std::optional<std::int64_t> next_run_at;         // ms
    std::optional<std::int64_t> last_scheduled_for;  // ms
};

// One occurrence of the page, with the version it was planned from.
struct CampaignOccurrenceEntry {
    std::string id;
    std::string slot_id;
    std::int64_t sequence_number = 0;
    std::optional<std::string> slot_title;
    std::int64_t version_number = 0;
    std::optional<std::int64_t> scheduled_for;  // ms
    std::string status;
    std::int64_t created_at = 0;  // ms
    std::int64_t updated_at = 0;  // ms
};

// The `through` values of the neighbouring pages.
struct CampaignHistoryCursors {
    std::optional<std::int64_t> older_through;
    std::optional<std::int64_t> newer_through;
    bool following_latest = false;
};

// One task run of the selected occurrence, with its worker's name and its run's last output.
struct CampaignTaskRunEntry {
    std::string assignment_id;
    std::optional<std::string> worker_id;
    std::optional<std::string> task_name;
    std::optional<std::string> worker_run_id;
    std::string status;
    nlohmann::json task_kind;               // null when absent
    nlohmann::json decisions;               // {} when unreadable
    nlohmann::json campaign_direction;      // null when absent
    nlohmann::json slot_occurrence_number;  // null when absent
    nlohmann::json depends_on;              // [] when unreadable
    std::optional<std::string> error;
    std::int64_t created_at = 0;  // ms
    std::int64_t updated_at = 0;  // ms
    nlohmann::json result;        // null when there is none
    std::optional<std::string> result_step_id;
};

// The answer of `get_campaign_runtime` and `run_campaign_now`.
struct CampaignRuntimeView {
    CampaignProgram campaign;
    std::vector<CampaignScheduleEntry> schedules;
    std::vector<CampaignOccurrenceEntry> occurrences;
    CampaignHistoryCursors history;
    std::optional<std::string> selected_occurrence_id;
    std::vector<CampaignTaskRunEntry> task_runs;
};

const RecordSpec& record_spec(std::type_identity<CampaignProgram>);
const RecordSpec& record_spec(std::type_identity<CampaignScheduleEntry>);
const RecordSpec& record_spec(std::type_identity<CampaignOccurrenceEntry>);
const RecordSpec& record_spec(std::type_identity<CampaignHistoryCursors>);
const RecordSpec& record_spec(std::type_identity<CampaignTaskRunEntry>);
const RecordSpec& record_spec(std::type_identity<CampaignRuntimeView>);

}  // namespace tovik::records
