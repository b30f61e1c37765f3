#include "workers/editor/custom_step_builder.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "browser/profiles/profiles.h"
#include "json/value_helpers.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "steps/plan_step_builder.h"
#include "steps/plan_step_types.h"
#include "steps/vocabulary.h"
#include "store/time_and_ids/ids.h"
#include "support/text_lists.h"
#include "workers/editor/custom_workflow_actions.h"
#include "workers/plans/plan_graph.h"
#include "workers/plans/plan_validation.h"
#include "workers/plans/plan_versions.h"
#include "workers/definition/worker_queries.h"

namespace tovik::workers {

namespace {

struct CustomFunction {
    records::StepType function_type;
    std::string_view description;
};

constexpr CustomFunction k_custom_functions[] = {
    {records::step_types::open_page, "Open a website"},
    {records::step_types::wait, "Wait before continuing"},
    {records::step_types::scroll, "Move through the page"},
    {records::step_types::check_session, "Check that the account is signed in"},
    {records::step_types::click, "Complete a supported action"},
    {records::step_types::enter_text, "Complete a supported action"},
    {records::step_types::extract_text, "Collect matching text"},
    {records::step_types::extract_links, "Collect matching links"},
    {records::step_types::save_result, "Save an update"},
    {records::step_types::capture_screenshot, "Save a screenshot"},
};

std::optional<std::string_view> custom_function_description(std::string_view function_type) {
    for (const CustomFunction& function : k_custom_functions)
        if (function.function_type == function_type)
            return function.description;
    return std::nullopt;
}

bool takes_items(const records::ResponsibilityPlanStep& step, std::span<const steps::PlanStepType> types) {
    if (step.display_type == records::step_types::merge_items)
        return false;
    if (step.display_type == records::step_types::custom_action) {
        const std::string* function_type = json::text_member(step.configuration, "functionType");
        return function_type && *function_type == records::step_types::save_result;
    }
    const steps::PlanStepType* type = steps::find_plan_step_type(types, step.display_type);
    return type && support::contains(type->required_outputs, "items");
}

bool is_items_link_into(const records::ResponsibilityNodeConnection& connection, std::string_view step_id) {
    return connection.to_step_id == step_id && connection.input_key == "items" && connection.data_type == "items";
}

}  // namespace

void link_items_from_previous_node(records::ResponsibilityPlanDefinition& plan, size_t position,
                                   records::ResponsibilityPlanStep step) {
    std::vector<steps::PlanStepType> types = steps::list_plan_step_types();
    position = std::min(position, plan.steps.size());
    if (takes_items(step, types) && position > 0 && step.enabled) {
        const records::ResponsibilityPlanStep& previous = plan.steps[position - 1];
        const records::ResponsibilityPlanStep* next = nullptr;
        for (size_t index = position; index < plan.steps.size() && !next; ++index)
            if (plan.steps[index].enabled && plan.steps[index].workstream_id == step.workstream_id)
                next = &plan.steps[index];

        records::ResponsibilityNodeConnection* existing = nullptr;
        if (next) {
            auto first = std::find_if(plan.connections.begin(), plan.connections.end(),
                                      [&](const auto& connection) { return is_items_link_into(connection, next->id); });
            if (first != plan.connections.end() && first->from_step_id == previous.id &&
                std::none_of(first + 1, plan.connections.end(),
                             [&](const auto& connection) { return is_items_link_into(connection, next->id); }))
                existing = &*first;
        }

        std::optional<std::string> output_key;
        if (previous.display_type == records::step_types::call_task) {
            if (existing)
                output_key = existing->output_key;
        } else if (support::contains(step_output_keys(types, previous), "items")) {
            output_key = "items";
        }

        if (previous.enabled && output_key && !output_key->empty()) {
            if (existing && existing->output_key == *output_key &&
                support::contains(step_output_keys(types, step), "items")) {
                std::string next_id = next->id;
                *existing = new_node_connection(step.id, "items", next_id, existing->input_key, existing->data_type,
                                                existing->connection_kind, existing->required);
            }
            plan.connections.push_back(
                new_node_connection(previous.id, *output_key, step.id, "items", "items", "artifact", true));
        }
    }
    reroute_page_connections(plan, position, step);
    plan.steps.insert(plan.steps.begin() + static_cast<std::ptrdiff_t>(position), std::move(step));
}

const records::ResponsibilityPlanStep* find_page_opening_step(std::span<const records::ResponsibilityPlanStep> steps) {
    for (const records::ResponsibilityPlanStep& step : steps) {
        if (step.display_type == records::step_types::search_collect)
            return &step;
        if (step.display_type == records::step_types::custom_action) {
            const std::string* function_type = json::text_member(step.configuration, "functionType");
            if (function_type && *function_type == records::step_types::open_page)
                return &step;
        }
    }
    return nullptr;
}

void fill_create_items_inputs(std::vector<records::ResponsibilityPlanStep>& plan_steps,
                              std::vector<records::PortableMarketplaceStep>& portable_steps,
                              std::span<const records::InputPort> inputs) {
    if (inputs.empty() || portable_steps.empty())
        return;
    for (const records::InputPort& port : inputs) {
        for (const records::InputTarget& target : port.targets) {
            const auto* config_target = std::get_if<records::ActionConfigTarget>(&target);
            if (!config_target || config_target->pointer != "/items")
                continue;
            for (records::PortableMarketplaceStep& portable : portable_steps) {
                if (portable.portable_id != config_target->action_id ||
                    portable.step_type != records::step_types::create_items)
                    continue;
                if (!portable.config.is_object())
                    portable.config = nlohmann::json::object();
                nlohmann::json& config = portable.config;
                if (port.default_value) {
                    config["items"] = *port.default_value;
                } else if (port.required) {
                    auto items = config.find("items");
                    if (items != config.end() && items->is_array() && items->empty())
                        config["requiresUserItems"] = true;
                }
                for (records::ResponsibilityPlanStep& plan_step : plan_steps) {
                    const auto& owned = plan_step.worker_step_ids;
                    if (std::find(owned.begin(), owned.end(), config_target->action_id) == owned.end())
                        continue;
                    if (!plan_step.configuration.is_object())
                        plan_step.configuration = nlohmann::json::object();
                    auto items = config.find("items");
                    plan_step.configuration["items"] = items != config.end() ? *items : nlohmann::json();
                    if (auto requires_items = config.find("requiresUserItems"); requires_items != config.end())
                        plan_step.configuration["requiresUserItems"] = *requires_items;
                }
            }
        }
    }
}

std::vector<std::string> collect_origins(const nlohmann::json& value) {
    std::vector<std::string> origins;
    if (!value.is_object())
        return origins;
    auto list = value.find("origins");
    if (list == value.end() || !list->is_array())
        return origins;
    for (const nlohmann::json& entry : *list)
        if (entry.is_string())
            origins.push_back(entry.get<std::string>());
    return origins;
}

Result<records::ResponsibilityPlanStep> build_custom_node(store::Database& connection, const records::Worker& worker,
                                                          const CustomNodeParts& node) {
    auto function = steps::executor_action_for_node_type(node.function_type);
    auto description = custom_function_description(node.function_type);
    if (!function || !description)
        return fail("That function cannot be used in a custom node yet. Choose a read-only or local function.");
    auto family = steps::step_capability_family(node.function_type);
    if (!family)
        return fail("That node type is not available with a production executor yet");
    nlohmann::json configuration = {
        {"builderMode", node.builder_mode}, {"nodeKind", *family},       {"nodeType", function->executor},
        {"functionType", node.function_type}, {"functionConfig", node.function_config}, {"contractVersion", 1},
    };
    if (node.recovery_policy)
        configuration["onFailure"] = *node.recovery_policy;

    steps::PlanStepParts parts;
    parts.id = node.id;
    parts.step_type = records::step_types::custom_action.id();
    parts.title = node.title;
    parts.description = *description;
    parts.configuration_summary = *description;
    parts.configuration = std::move(configuration);
    parts.enabled = node.enabled;
    parts.order = node.order;
    records::ResponsibilityPlanStep step = TRY(steps::build_responsibility_plan_step(connection, worker, std::move(parts)));
    if (records::is_website_changing_step_type(node.function_type)) {
        step.approval_policy = "ask_first";
        step.completion_behavior = "Performs this website action only after one-time approval for this exact run.";
    }
    step.required_capabilities = {std::string(function->action)};
    if (function->executor == "website" && !worker.browser_profile_id)
        step.setup_requirements.emplace_back(steps::k_connect_website_node_setup);
    return step;
}

std::vector<std::string_view> custom_node_functions() {
    std::vector<std::string_view> types;
    for (const CustomFunction& function : k_custom_functions)
        types.push_back(function.function_type.id());
    return types;
}

Result<records::ResponsibilityPlanStep> build_custom_plan_step(store::Database& connection,
                                                               const records::BuildCustomPlanStepInput& input) {
    records::ResponsibilityPlanVersion draft = TRY(load_plan_version(connection, input.draft_version_id));
    if (draft.worker_id != input.worker_id || draft.status != "draft")
        return fail("Open this task's editor again before adding a custom node");
    const std::string& mode = input.builder_mode;
    if (mode != "guided" && mode != "manual" && mode != "technical" && mode != "describe")
        return fail("Choose how this custom node should be configured");
    auto function = steps::executor_action_for_node_type(input.function_type);
    if (!function || !custom_function_description(input.function_type))
        return fail("That function cannot be used in a custom node yet. Choose a read-only or local function.");
    auto family = steps::step_capability_family(input.function_type);
    if (!family)
        return fail("That node type is not available with a production executor yet");
    if (input.node_kind && *input.node_kind != *family)
        return fail("The selected node type and action do not match");
    if (input.node_type != function->executor)
        return fail("The selected executor and action do not match");
    auto worker = TRY(query_worker_summary(connection, input.worker_id));
    if (!worker)
        return fail("Task not found");
    std::string title = TRY(browser::required_field_error(input.title, "Node name"));

    records::ResponsibilityPlanStep step = TRY(build_custom_node(
        connection, *worker,
        {.id = store::new_id("plan-step"),
         .function_type = input.function_type,
         .title = std::move(title),
         .builder_mode = input.builder_mode,
         .function_config = input.function_config,
         .recovery_policy = input.recovery_policy}));
    if (!records::is_website_changing_step_type(input.function_type) && input.approval_policy) {
        if (*input.approval_policy != "automatic" && *input.approval_policy != "ask_first")
            return fail("Choose a supported approval policy");
        step.approval_policy = *input.approval_policy;
    }
    if (input.timing_policy)
        step.timing_policy = *input.timing_policy;
    if (input.recovery_policy) {
        const std::string& recovery = *input.recovery_policy;
        if (recovery == "retry")
            step.safe_failure_behavior = "Tries this node again within the task's retry limits, then pauses clearly.";
        else if (recovery == "skip")
            step.safe_failure_behavior = "Skips this node and continues only when later nodes can still run safely.";
        else if (recovery == "pause")
            step.safe_failure_behavior = "Pauses the task and explains what needs attention.";
        else
            return fail("Choose a supported recovery policy");
    }

    size_t position = 0;
    if (input.after_step_id)
        if (auto index = find_plan_step_index(input.current_steps, *input.after_step_id))
            position = *index + 1;
    records::ResponsibilityPlanDefinition plan = draft.plan;
    plan.steps = input.current_steps;
    if (input.current_connections)
        plan.connections = *input.current_connections;
    link_items_from_previous_node(plan, position, step);
    TRY(validate_plan_with_reusable_calls(connection, plan));
    return step;
}

}  // namespace tovik::workers
