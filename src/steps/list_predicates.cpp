#include "steps/list_predicates.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "steps/vocabulary.h"
#include "support/text_lists.h"

namespace tovik::steps {

namespace {

namespace step_types = records::step_types;

bool any_of_type(PlanSteps steps, records::StepType type) {
    return std::ranges::any_of(steps, [&](const auto& step) { return step.display_type == type; });
}

template <class Predicate>
std::optional<size_t> position_where(PlanSteps steps, Predicate predicate) {
    for (size_t i = 0; i < steps.size(); ++i)
        if (predicate(steps[i]))
            return i;
    return std::nullopt;
}

std::optional<size_t> position_of_type(PlanSteps steps, records::StepType type) {
    return position_where(steps, [&](const auto& step) { return step.display_type == type; });
}

bool provides_web_page(const records::ResponsibilityPlanStep& step, std::span<const PlanStepType> types) {
    if (step.display_type != step_types::custom_action) {
        const PlanStepType* type = find_plan_step_type(types, step.display_type);
        return type && support::contains(type->produces_outputs, "web_page");
    }
    if (!step.configuration.is_object())
        return false;
    auto function_type = step.configuration.find("functionType");
    if (function_type == step.configuration.end() || !function_type->is_string())
        return false;
    auto function = executor_action_for_node_type(function_type->get_ref<const std::string&>());
    return function && support::contains(function->produces, "web_page");
}

bool is_document_preparation(std::string_view step_type) {
    return step_type == step_types::prepare_tailored_resumes ||
           step_type == step_types::prepare_tailored_cover_letters;
}

constexpr auto is_text = &tovik::json::is_json_text;

bool is_time_of_day(std::string_view text) {
    if (text.size() != 5 || text[2] != ':')
        return false;
    for (size_t i : {0, 1, 3, 4})
        if (text[i] < '0' || text[i] > '9')
            return false;
    int hour = (text[0] - '0') * 10 + (text[1] - '0');
    int minute = (text[3] - '0') * 10 + (text[4] - '0');
    return hour <= 23 && minute <= 59;
}

}  // namespace

bool all_steps_in_primary_workstream(PlanSteps steps) {
    return std::ranges::all_of(steps, [](const auto& step) {
        return step.workstream_id.empty() || step.workstream_id == "primary";
    });
}

bool any_compose_cover_letter_step(PlanSteps steps) {
    return any_of_type(steps, step_types::compose_cover_letter);
}
bool any_inspect_listing_details_step(PlanSteps steps) {
    return any_of_type(steps, step_types::inspect_listing_details);
}
bool any_compose_tailored_resume_step(PlanSteps steps) {
    return any_of_type(steps, step_types::compose_tailored_resume);
}

bool has_enabled_call_task_step(PlanSteps steps) {
    return std::ranges::any_of(
        steps, [](const auto& step) { return step.enabled && step.display_type == step_types::call_task; });
}

bool any_enabled_wait_approval_node(PlanSteps steps) {
    return std::ranges::any_of(steps, [](const auto& step) {
        return step.display_type == step_types::wait_approval && step.enabled;
    });
}

bool any_matching_plan_step(PlanSteps steps, std::string_view step_type, RequiredEnablement enablement) {
    return std::ranges::any_of(steps, [&](const auto& step) {
        return step.display_type == step_type && (enablement == RequiredEnablement::any || step.enabled);
    });
}

const records::ResponsibilityPlanStep* find_node_by_id(PlanSteps steps, std::string_view id) {
    auto position = position_of_text(steps, id);
    return position ? &steps[*position] : nullptr;
}

std::optional<size_t> position_of_text(PlanSteps steps, std::string_view id) {
    return position_where(steps, [&](const auto& step) { return step.id == id; });
}

std::optional<size_t> position_of_wait_approval(
    std::span<const records::ResponsibilityPlanStep* const> steps) {
    for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i]->display_type == step_types::wait_approval)
            return i;
    return std::nullopt;
}

std::optional<size_t> position_of_prepare_message_step(PlanSteps steps) {
    return position_of_type(steps, step_types::prepare_message);
}
std::optional<size_t> position_of_compose_tailored_resume_step(PlanSteps steps) {
    return position_of_type(steps, step_types::compose_tailored_resume);
}
std::optional<size_t> position_of_save_findings_step(PlanSteps steps) {
    return position_of_type(steps, step_types::save_findings);
}
std::optional<size_t> position_of_capture_record_step(PlanSteps steps) {
    return position_of_type(steps, step_types::capture_record);
}

std::optional<size_t> position_of_application_website_action(PlanSteps steps) {
    return position_where(steps, [](const auto& step) {
        return step.display_type == step_types::website_action &&
               step.title.find("application") != std::string::npos;
    });
}

const records::ResponsibilityPlanStep* find_previous_web_page_step(
    PlanSteps steps, const records::ResponsibilityPlanStep& target, std::span<const PlanStepType> types) {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (!step->enabled || step->order >= target.order)
            continue;
        if (provides_web_page(*step, types))
            return &*step;
    }
    return nullptr;
}

size_t count_web_page_entries_named(PlanConnections connections, std::string_view step_id) {
    return std::ranges::count_if(connections, [&](const auto& connection) {
        return connection.to_step_id == step_id && connection.input_key == "web_page";
    });
}

size_t count_records_matching_key_pair(PlanConnections connections, std::string_view step_id,
                                       const records::ResponsibilityNodeConnection& connection) {
    return std::ranges::count_if(connections, [&](const auto& other) {
        return other.to_step_id == step_id && other.input_key == connection.input_key;
    });
}

bool has_campaign_image_from_marketing_input(PlanConnections connections) {
    return std::ranges::any_of(connections, [](const auto& connection) {
        return connection.to_step_id == "campaign-image" &&
               (connection.from_step_id == "content-plan" || connection.from_step_id == "marketing-drafts" ||
                connection.from_step_id == "marketing-review");
    });
}

const records::ResponsibilityNodeConnection* find_items_connection(PlanConnections connections,
                                                                   std::string_view source_id,
                                                                   std::string_view target_id,
                                                                   std::string_view input_key) {
    for (const records::ResponsibilityNodeConnection& connection : connections)
        if (connection.from_step_id == source_id && connection.to_step_id == target_id &&
            connection.input_key == input_key && connection.required && connection.data_type == "items")
            return &connection;
    return nullptr;
}

bool has_call_task_items_output(PlanConnections connections, std::string_view source_id,
                                std::string_view target_id,
                                const records::ResponsibilityPlanStep& source_step,
                                std::string_view input_key) {
    // A called task names its outputs itself; every other source hands on "items".
    bool any_output = source_step.display_type == step_types::call_task;
    return std::ranges::any_of(connections, [&](const auto& connection) {
        return connection.from_step_id == source_id && connection.to_step_id == target_id &&
               connection.data_type == "items" && connection.input_key == input_key && connection.required &&
               (any_output || connection.output_key == "items");
    });
}

bool any_connection_to_input(PlanConnections connections, const records::ResponsibilityPlanStep& step,
                             std::string_view needed_kind) {
    bool merge = step.display_type == step_types::merge_items;
    return std::ranges::any_of(connections, [&](const auto& connection) {
        if (connection.to_step_id != step.id || !connection.required)
            return false;
        if (needed_kind != "items")
            return connection.output_key == needed_kind;
        const std::string& key = connection.input_key;
        return connection.data_type == "items" &&
               (key == "items" || (merge && (key == "first_items" || key == "second_items")));
    });
}

const PlanStepType* find_plan_entry_by_id(std::span<const PlanStepType> types, std::string_view id) {
    return find_plan_step_type(types, id);
}

const PlanStepType* find_plan_entry_for_node(std::span<const PlanStepType> types, PlanSteps steps,
                                             size_t index) {
    return find_plan_step_type(types, steps[index].display_type);
}

bool has_tailored_document_step(std::span<const records::WorkerStep> steps) {
    return find_document_preparation_step(steps) != nullptr;
}

const records::WorkerStep* find_document_preparation_step(std::span<const records::WorkerStep> steps) {
    for (const records::WorkerStep& step : steps)
        if (is_document_preparation(step.step_type))
            return &step;
    return nullptr;
}

const records::WorkerStep* find_create_items_step(std::span<const records::WorkerStep> steps) {
    for (const records::WorkerStep& step : steps)
        if (step.step_type == step_types::create_items)
            return &step;
    return nullptr;
}

bool any_enabled_document_preparation_step(std::span<const records::StepInput> steps) {
    return std::ranges::any_of(steps, [](const auto& step) {
        return step.is_enabled.value_or(true) && is_document_preparation(step.step_type);
    });
}

const records::StepInput* find_enabled_create_items_step(std::span<const records::StepInput> steps) {
    for (const records::StepInput& step : steps)
        if (step.is_enabled.value_or(true) && step.step_type == step_types::create_items)
            return &step;
    return nullptr;
}

bool any_action_missing_from_plan(std::span<const records::PortableMarketplaceStep> steps,
                                  const std::set<std::string>& plan_step_ids) {
    return std::ranges::any_of(steps, [&](const auto& step) {
        // Groups and task calls matter even when switched off.
        bool matters = step.enabled || step.step_type == step_types::repeat_items ||
                       step.step_type == step_types::call_task;
        return matters && (plan_step_ids.empty() || !plan_step_ids.contains(step.portable_id));
    });
}

bool any_value_outside_choices(std::span<const nlohmann::json> values, std::span<const std::string> choices) {
    return std::ranges::any_of(values, [&](const nlohmann::json& value) {
        return !value.is_string() ||
               std::ranges::find(choices, value.get_ref<const std::string&>()) == choices.end();
    });
}

bool any_step_enters_text_or_clicks(std::span<const nlohmann::json> body_steps) {
    return std::ranges::any_of(body_steps, [](const nlohmann::json& step) {
        if (!step.is_object())
            return false;
        auto type = step.find("stepType");
        return type != step.end() && type->is_string() &&
               records::is_website_changing_step_type(type->get_ref<const std::string&>());
    });
}

bool any_invalid_time_text(std::span<const nlohmann::json> values) {
    return std::ranges::any_of(values, [](const nlohmann::json& value) {
        return !value.is_string() || !is_time_of_day(value.get_ref<const std::string&>());
    });
}

bool any_provided_items(std::span<const std::string> texts) {
    return std::ranges::find(texts, "provided_items") != texts.end();
}

bool any_value_is_items(std::span<const nlohmann::json> values) {
    return std::ranges::any_of(values, [](const nlohmann::json& value) { return is_text(value, "items"); });
}

bool has_ref_outside_entry(std::span<const std::string> references, std::string_view entry_id) {
    return std::ranges::any_of(references, [&](const std::string& reference) {
        std::string prefix = "entry:" + std::string(entry_id) + ":";
        return !reference.starts_with(prefix);
    });
}

}  // namespace tovik::steps
