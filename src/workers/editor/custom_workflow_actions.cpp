#include "workers/editor/custom_workflow_actions.h"

#include <algorithm>
#include <map>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "steps/plan_step_builder.h"
#include "steps/plan_step_types.h"
#include "steps/vocabulary.h"
#include "support/text_lists.h"
#include "workers/editor/custom_nodes.h"
#include "workers/plans/plan_graph.h"
#include "workers/plans/typographic_quotes.h"

namespace tovik::workers {

namespace {

std::string_view function_description(std::string_view function_type) {
    if (function_type == records::step_types::open_page)
        return "Open the explicitly selected website address.";
    if (function_type == records::step_types::wait)
        return "Wait for the configured interval before the next action.";
    if (function_type == records::step_types::scroll)
        return "Scroll the current website by the configured amount.";
    if (function_type == records::step_types::check_session)
        return "Check whether the website needs you to sign in.";
    if (function_type == records::step_types::click)
        return "Ask for approval, then click the selected website target.";
    if (function_type == records::step_types::enter_text)
        return "Ask for approval, then enter the configured text into the selected target.";
    if (function_type == records::step_types::extract_text)
        return "Read the selected text from the current website.";
    if (function_type == records::step_types::extract_links)
        return "Collect matching links from the current website.";
    if (function_type == records::step_types::save_result)
        return "Save the connected items or configured result on this device.";
    return "Save a visual record of the current website on this device.";
}

const std::string* function_type_of(const records::ResponsibilityPlanStep& step) {
    if (!step.configuration.is_object())
        return nullptr;
    auto found = step.configuration.find("functionType");
    return found != step.configuration.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

}  // namespace

Result<std::optional<records::ResponsibilityPlanStep>> plan_step_for_custom_action(store::Database& connection,
                                                                                   const records::Worker& worker,
                                                                                   const records::WorkerStep& step,
                                                                                   int64_t order) {
    auto function = steps::executor_action_for_node_type(step.step_type);
    if (!function)
        return std::optional<records::ResponsibilityPlanStep>{};
    auto settings = json::parse(step.config_json);
    if (!settings)
        return fail(curly_quoted(step.label) + " has unreadable action settings.");
    if (!settings->is_object())
        return fail(curly_quoted(step.label) + " needs structured action settings.");

    auto family = steps::step_capability_family(step.step_type);
    nlohmann::json configuration = {
        {"builderMode", "manual"},
        {"nodeKind", family ? nlohmann::json(std::string(*family)) : nlohmann::json(nullptr)},
        {"nodeType", function->executor},
        {"functionType", step.step_type},
        {"functionConfig", *settings},
        {"contractVersion", 1},
    };
    for (const char* key : {"onFailure", "retryMaximumAttempts"})
        if (auto value = settings->find(key); value != settings->end())
            configuration[key] = *value;

    std::string_view description = function_description(step.step_type);
    steps::PlanStepParts parts;
    parts.id = "plan-" + step.id;
    parts.step_type = records::step_types::custom_action.id();
    parts.title = step.label;
    parts.description = description;
    parts.configuration_summary = description;
    parts.configuration = std::move(configuration);
    parts.enabled = step.is_enabled;
    parts.order = order;
    parts.worker_step_ids = {step.id};
    records::ResponsibilityPlanStep plan_step =
        TRY(steps::build_responsibility_plan_step(connection, worker, std::move(parts)));
    plan_step.required_capabilities = {std::string(function->action)};
    plan_step.completion_behavior = description;
    if (records::is_website_changing_step_type(step.step_type))
        plan_step.approval_policy = "ask_first";
    if (!worker.browser_profile_id &&
        (function->executor == "website" || support::contains(function->accepts, "web_page")))
        plan_step.setup_requirements.emplace_back(steps::k_connect_website_setup);
    TRY(validate_custom_node_config(plan_step));
    return std::optional<records::ResponsibilityPlanStep>(std::move(plan_step));
}

bool plan_step_outputs_web_page(const records::ResponsibilityPlanStep& step) {
    if (step.display_type == records::step_types::custom_action) {
        const std::string* function_type = function_type_of(step);
        if (!function_type)
            return false;
        auto function = steps::executor_action_for_node_type(*function_type);
        return function && support::contains(function->produces, "web_page");
    }
    std::vector<steps::PlanStepType> types = steps::list_plan_step_types();
    const steps::PlanStepType* type = steps::find_plan_step_type(types, step.display_type);
    return type && support::contains(type->produces_outputs, "web_page");
}

Result<> connect_plan_steps_by_ports(records::ResponsibilityPlanDefinition& plan) {
    std::vector<steps::PlanStepType> types = steps::list_plan_step_types();
    std::map<std::string_view, std::string> producers;
    for (const records::ResponsibilityPlanStep& step : plan.steps) {
        if (!step.enabled)
            continue;
        const steps::PlanStepType* type = steps::find_plan_step_type(types, step.display_type);
        if (!type)
            continue;
        std::span<const std::string_view> inputs = type->required_outputs;
        std::span<const std::string_view> outputs = type->produces_outputs;
        if (step.display_type == records::step_types::custom_action) {
            CustomFunctionContract contract = TRY(validate_custom_node_config(step));
            inputs = contract.required_data_keys;
            outputs = contract.produced_data_keys;
        }
        for (std::string_view key : inputs)
            if (auto producer = producers.find(key); producer != producers.end())
                plan.connections.push_back(
                    new_node_connection(producer->second, key, step.id, key, key, "artifact", true));
        const std::string* function_type = function_type_of(step);
        if (step.display_type == records::step_types::custom_action && function_type &&
            *function_type == records::step_types::save_result)
            if (auto producer = producers.find("items"); producer != producers.end())
                plan.connections.push_back(
                    new_node_connection(producer->second, "items", step.id, "items", "items", "artifact", true));
        for (std::string_view key : outputs)
            producers[key] = step.id;
    }
    return {};
}

void reroute_page_connections(records::ResponsibilityPlanDefinition& plan, size_t position,
                              const records::ResponsibilityPlanStep& step) {
    if (!step.enabled || !plan_step_outputs_web_page(step))
        return;
    position = std::min(position, plan.steps.size());
    const records::ResponsibilityPlanStep* producer = nullptr;
    for (size_t index = 0; index < position; ++index)
        if (plan.steps[index].enabled && plan_step_outputs_web_page(plan.steps[index]))
            producer = &plan.steps[index];
    if (!producer || plan.connections.empty())
        return;
    for (size_t index = position; index < plan.steps.size(); ++index) {
        const records::ResponsibilityPlanStep& follower = plan.steps[index];
        if (!follower.enabled)
            continue;
        for (records::ResponsibilityNodeConnection& connection : plan.connections) {
            if (connection.from_step_id == producer->id && connection.to_step_id == follower.id &&
                connection.output_key == "web_page" && connection.input_key == "web_page" &&
                connection.data_type == "web_page") {
                connection.from_step_id = step.id;
                connection.id = "connection:" + step.id + ":web_page:" + follower.id + ":web_page";
            }
        }
        if (plan_step_outputs_web_page(follower))
            break;
    }
}

bool recipe_has_ai_message_strategy(const std::optional<std::string>& recipe_json) {
    if (!recipe_json)
        return false;
    auto recipe = json::parse(*recipe_json);
    if (!recipe || !recipe->is_object())
        return false;
    auto stages = recipe->find("stages");
    if (stages == recipe->end() || !stages->is_array())
        return false;
    return std::any_of(stages->begin(), stages->end(), [](const nlohmann::json& stage) {
        if (!stage.is_object())
            return false;
        auto strategy = stage.find("messageStrategy");
        if (strategy == stage.end() || !strategy->is_object())
            return false;
        auto name = strategy->find("strategy");
        return name != strategy->end() && name->is_string() && name->get_ref<const std::string&>() == "ai_generated";
    });
}

}  // namespace tovik::workers
