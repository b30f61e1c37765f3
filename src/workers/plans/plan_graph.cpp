/*
 * Names connections, looks up steps, resolves what a step produces and searches the connections
 * for a cycle. The lookups treat malformed configuration as absent and answer an empty text or
 * span instead of failing, so callers have to test for emptiness. The cycle search works on step
 * ids alone and ignores keys, data types and whether a connection is required or its steps are
 * enabled.
 */
#include "workers/plans/plan_graph.h"

#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "records/workers/step_type.h"
#include "steps/vocabulary.h"
#include "support/text.h"

namespace tovik::workers {

namespace {

// The trimmed text of a configuration key; empty when it is missing or not a text.
std::string trimmed_text_setting(const nlohmann::json& configuration, const char* key) {
    if (!configuration.is_object())
        return {};
    auto found = configuration.find(key);
    // The type test has to come first: `get_ref` throws when the value is not a string.
    if (found == configuration.end() || !found->is_string())
        return {};
    return std::string(support::trim_white_space(found->get_ref<const std::string&>()));
}

}  // namespace

records::ResponsibilityNodeConnection new_node_connection(std::string_view from_step_id, std::string_view output_key,
                                                          std::string_view to_step_id, std::string_view input_key,
                                                          std::string_view data_type,
                                                          std::string_view connection_kind, bool required) {
    records::ResponsibilityNodeConnection connection;
    // The id depends on the four ends only, so connections differing merely in type, kind or
    // `required` share one. From brand-brief's approved_brand_brief to campaign-image's
    // brand_context it is
    // "connection:brand-brief:approved_brand_brief:campaign-image:brand_context".
    connection.id = "connection:" + std::string(from_step_id) + ":" + std::string(output_key) + ":" +
                    std::string(to_step_id) + ":" + std::string(input_key);
    connection.from_step_id = from_step_id;
    connection.output_key = output_key;
    connection.to_step_id = to_step_id;
    connection.input_key = input_key;
    connection.data_type = data_type;
    connection.connection_kind = connection_kind;
    connection.required = required;
    return connection;
}

std::string default_workstream_id() {
    return std::string(records::k_primary_workstream_id);
}

std::optional<size_t> find_plan_step_index(std::span<const records::ResponsibilityPlanStep> steps,
                                           std::string_view step_id) {
    for (size_t index = 0; index < steps.size(); ++index)
        if (steps[index].id == step_id)
            return index;
    return std::nullopt;
}

std::span<const std::string_view> step_output_keys(std::span<const steps::PlanStepType> types,
                                                   const records::ResponsibilityPlanStep& step) {
    // Custom steps are resolved before the catalogue is consulted, so `types` has no influence on
    // them.
    if (step.display_type == records::step_types::custom_action) {
        const nlohmann::json& configuration = step.configuration;
        if (!configuration.is_object())
            return {};
        auto function_type = configuration.find("functionType");
        if (function_type == configuration.end() || !function_type->is_string())
            return {};
        auto function = steps::executor_action_for_node_type(function_type->get_ref<const std::string&>());
        return function ? function->produces : std::span<const std::string_view>{};
    }
    const steps::PlanStepType* type = steps::find_plan_step_type(types, step.display_type);
    return type ? type->produces_outputs : std::span<const std::string_view>{};
}

std::vector<MergeNodeSources> merge_node_sources(std::span<const records::ResponsibilityPlanStep> steps) {
    std::vector<MergeNodeSources> sources;
    for (const records::ResponsibilityPlanStep& step : steps) {
        if (step.display_type != records::step_types::merge_items)
            continue;
        // A merge step with unset sources is listed too, and the ids are not checked against the
        // plan.
        sources.push_back({step.id, trimmed_text_setting(step.configuration, "firstSourceStepId"),
                           trimmed_text_setting(step.configuration, "secondSourceStepId")});
    }
    return sources;
}

// The search keeps its own stack, so a long chain of steps cannot exhaust the thread's.
bool plan_connections_form_loop(const records::ResponsibilityPlanDefinition& plan) {
    std::unordered_map<std::string_view, std::vector<std::string_view>> successors;
    for (const records::ResponsibilityNodeConnection& connection : plan.connections)
        successors[connection.from_step_id].push_back(connection.to_step_id);

    // A step is in `on_path` while its successors are still being followed and in `finished` once
    // none of them led to a loop. Meeting the first kind closes a cycle; the second needs no new
    // search, which keeps the work proportional to steps plus connections.
    std::unordered_set<std::string_view> on_path;
    std::unordered_set<std::string_view> finished;
    struct Frame {
        std::string_view step;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    for (const records::ResponsibilityPlanStep& start : plan.steps) {
        if (finished.contains(start.id))
            continue;
        stack.push_back({start.id});
        on_path.insert(start.id);
        while (!stack.empty()) {
            // `frame` refers into `stack`, and the push below may move the stack's storage; the
            // loop therefore advances `next` before pushing and starts over without touching
            // `frame` again.
            Frame& frame = stack.back();
            auto found = successors.find(frame.step);
            if (found != successors.end() && frame.next < found->second.size()) {
                std::string_view next = found->second[frame.next++];
                // A step connected to itself is caught here on its first visit, as it is already
                // on the path.
                if (on_path.contains(next))
                    return true;
                if (finished.contains(next))
                    continue;
                on_path.insert(next);
                stack.push_back({next});
                continue;
            }
            // Leaving the path lets branches rejoin. With A to B, A to C, B to D and C to D, D is
            // finished by way of B, so reaching it again through C is no loop.
            on_path.erase(frame.step);
            finished.insert(frame.step);
            stack.pop_back();
        }
    }
    return false;
}

}  // namespace tovik::workers
