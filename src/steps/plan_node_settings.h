#pragma once
// Whether the settings of one node of a worker's plan are acceptable: credentials stay
// out, a saved browser target belongs to a single website action, and each step type's
// rules of required texts, bounded numbers, allowed values and bounded lists hold (the
// rules the type's row of the step type table names).

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/workers/plan_steps.h"
#include "support/result.h"

namespace tovik::steps {

// Nothing when every rule passes, else the first failure sentence. Reads only the node's
// `displayType`, `title`, `configuration` and the number of its `workerStepIds`.
Result<> validate_plan_node_settings(const records::ResponsibilityPlanStep& node);

// Absent or null passes; otherwise an array of at most `maximum_entries` texts of at most
// 240 bytes, none blank. Failures: "Choose valid {label}." (not an array) and "Choose up
// to {N} valid {label}.".
Result<> check_text_list_setting(const nlohmann::json& settings, std::string_view key, size_t maximum_entries,
                                 std::string_view label);
// The same, and then at least one entry: "Add at least one {label}.".
Result<> require_text_list_setting(const nlohmann::json& settings, std::string_view key,
                                   size_t maximum_entries, std::string_view label);

// Null, or a value whose comparison text is empty (a text blank once trimmed). Numbers,
// booleans, arrays and objects are never blank.
bool is_blank_setting_value(const nlohmann::json& value);
bool has_setting_value(const nlohmann::json& value);

// The rules of each node type's own settings (steps::NodeSettingsCheck), one for each
// family of types checked alike; the step type table names each type's rules. Each reads
// the node's `configuration` (a message delivery also its `title` and `displayType`).
namespace node_checks {
Result<> collection(const records::ResponsibilityPlanStep& node);
Result<> condition(const records::ResponsibilityPlanStep& node);
Result<> sort(const records::ResponsibilityPlanStep& node);
Result<> timed_wait(const records::ResponsibilityPlanStep& node);
// A message or an email: its delivery policy, account and recipients.
Result<> message_delivery(const records::ResponsibilityPlanStep& node);
Result<> score(const records::ResponsibilityPlanStep& node);
Result<> limit(const records::ResponsibilityPlanStep& node);
Result<> edit_fields(const records::ResponsibilityPlanStep& node);
Result<> merge(const records::ResponsibilityPlanStep& node);
Result<> filter(const records::ResponsibilityPlanStep& node);
Result<> question(const records::ResponsibilityPlanStep& node);
Result<> provided_items(const records::ResponsibilityPlanStep& node);
Result<> repeated_group(const records::ResponsibilityPlanStep& node);
Result<> calculation(const records::ResponsibilityPlanStep& node);
Result<> content_plan(const records::ResponsibilityPlanStep& node);
Result<> comparison(const records::ResponsibilityPlanStep& node);
Result<> source(const records::ResponsibilityPlanStep& node);
// An image, a video or a campaign image: its spending limits.
Result<> media_budget(const records::ResponsibilityPlanStep& node);
Result<> classification(const records::ResponsibilityPlanStep& node);
Result<> social_publication(const records::ResponsibilityPlanStep& node);
Result<> message_preparation(const records::ResponsibilityPlanStep& node);
Result<> marketing_drafts(const records::ResponsibilityPlanStep& node);
Result<> deduplication(const records::ResponsibilityPlanStep& node);
Result<> structured_extraction(const records::ResponsibilityPlanStep& node);
Result<> spreadsheet_update(const records::ResponsibilityPlanStep& node);
Result<> calendar_event(const records::ResponsibilityPlanStep& node);
Result<> listing_details(const records::ResponsibilityPlanStep& node);
}  // namespace node_checks

}  // namespace tovik::steps
