#pragma once
// The small questions that other areas ask of step, node, connection and value
// lists, each fixed once with the exact step types, keys and texts it compares. Every
// member walks its list once from the front (one from the back) and stops at the first
// element that decides; none changes anything. Texts compare whole, exactly,
// case-sensitively.

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/workers/plan_definition.h"
#include "records/marketplace/portable_task.h"
#include "records/workers/worker_records.h"
#include "steps/plan_step_types.h"

namespace tovik::steps {

using PlanSteps = std::span<const records::ResponsibilityPlanStep>;
using PlanConnections = std::span<const records::ResponsibilityNodeConnection>;

// Plan steps.
bool all_steps_in_primary_workstream(PlanSteps steps);  // empty or "primary"
bool any_compose_cover_letter_step(PlanSteps steps);
bool any_inspect_listing_details_step(PlanSteps steps);
bool any_compose_tailored_resume_step(PlanSteps steps);
bool has_enabled_call_task_step(PlanSteps steps);
bool any_enabled_wait_approval_node(PlanSteps steps);

enum class RequiredEnablement { any, enabled };
// A step of the template's required type (enabled when the requirement says so).
bool any_matching_plan_step(PlanSteps steps, std::string_view step_type, RequiredEnablement enablement);

const records::ResponsibilityPlanStep* find_node_by_id(PlanSteps steps, std::string_view id);
std::optional<size_t> position_of_text(PlanSteps steps, std::string_view id);
std::optional<size_t> position_of_wait_approval(
    std::span<const records::ResponsibilityPlanStep* const> steps);
std::optional<size_t> position_of_prepare_message_step(PlanSteps steps);
std::optional<size_t> position_of_compose_tailored_resume_step(PlanSteps steps);
std::optional<size_t> position_of_save_findings_step(PlanSteps steps);
// A "website_action" step whose title contains "application" (bytes, lower case).
std::optional<size_t> position_of_application_website_action(PlanSteps steps);
std::optional<size_t> position_of_capture_record_step(PlanSteps steps);

// The nearest enabled step before `target` (by `order`) that provides a web page: by its
// type's `producesOutputs`, or for a custom node by its function. Walks from the back.
const records::ResponsibilityPlanStep* find_previous_web_page_step(
    PlanSteps steps, const records::ResponsibilityPlanStep& target, std::span<const PlanStepType> types);

// Plan connections.
size_t count_web_page_entries_named(PlanConnections connections, std::string_view step_id);
size_t count_records_matching_key_pair(PlanConnections connections, std::string_view step_id,
                                       const records::ResponsibilityNodeConnection& connection);
bool has_campaign_image_from_marketing_input(PlanConnections connections);
const records::ResponsibilityNodeConnection* find_items_connection(PlanConnections connections,
                                                                   std::string_view source_id,
                                                                   std::string_view target_id,
                                                                   std::string_view input_key);
bool has_call_task_items_output(PlanConnections connections, std::string_view source_id,
                                std::string_view target_id,
                                const records::ResponsibilityPlanStep& source_step,
                                std::string_view input_key);
// A required connection into `step` that delivers the needed kind.
bool any_connection_to_input(PlanConnections connections, const records::ResponsibilityPlanStep& step,
                             std::string_view needed_kind);

// Plan step types.
const PlanStepType* find_plan_entry_by_id(std::span<const PlanStepType> types, std::string_view id);
// Requires: `index` is an index of `steps`.
const PlanStepType* find_plan_entry_for_node(std::span<const PlanStepType> types, PlanSteps steps,
                                             size_t index);

// Worker steps, worker definitions and task packages.
bool has_tailored_document_step(std::span<const records::WorkerStep> steps);
const records::WorkerStep* find_document_preparation_step(std::span<const records::WorkerStep> steps);
const records::WorkerStep* find_create_items_step(std::span<const records::WorkerStep> steps);
// An absent `isEnabled` counts as enabled.
bool any_enabled_document_preparation_step(std::span<const records::StepInput> steps);
const records::StepInput* find_enabled_create_items_step(std::span<const records::StepInput> steps);
bool any_action_missing_from_plan(std::span<const records::PortableMarketplaceStep> steps,
                                  const std::set<std::string>& plan_step_ids);

// JSON values and texts.
bool any_value_outside_choices(std::span<const nlohmann::json> values, std::span<const std::string> choices);
bool any_step_enters_text_or_clicks(std::span<const nlohmann::json> body_steps);
// A value that is not a text reading whole as "%H:%M" (0 to 23, 0 to 59).
bool any_invalid_time_text(std::span<const nlohmann::json> values);
bool any_provided_items(std::span<const std::string> texts);
bool any_value_is_items(std::span<const nlohmann::json> values);
// A reference that does not start with "entry:{entry_id}:".
bool has_ref_outside_entry(std::span<const std::string> references, std::string_view entry_id);

}  // namespace tovik::steps
