/*
 * Checks that a custom node's settings agree with the function it names and answers that
 * function's contract. The function type drives everything: the executor, capability family and
 * approval rule are looked up from it and compared with what the node says. The node's settings
 * are then put through the ordinary step check by way of a temporary worker step. The first
 * mismatch ends the check.
 */
#include "workers/editor/custom_nodes.h"

#include <string>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "json/writer.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "steps/step_config_validation.h"
#include "steps/vocabulary.h"
#include "store/text_checks/secret_scans.h"
#include "support/text.h"

namespace tovik::workers {

Result<CustomFunctionContract> validate_custom_node_config(const records::ResponsibilityPlanStep& step) {
    const nlohmann::json& configuration = step.configuration;
    const std::string* function_type = json::text_member(configuration, "functionType");
    if (!function_type)
        return fail("Choose what " + support::curly_quoted(step.title) + " should do.");
    auto function = steps::executor_action_for_node_type(*function_type);
    if (!function)
        return fail(support::curly_quoted(step.title) + " uses a custom function that is not safe to run yet.");
    auto family = steps::step_capability_family(*function_type);
    if (!family)
        return fail(support::curly_quoted(step.title) + " uses a node type that is not available yet.");
    // A missing nodeKind is accepted, and so is a missing nodeType below; only a value that
    // contradicts the function is refused.
    if (const std::string* kind = json::text_member(configuration, "nodeKind"); kind && *kind != *family)
        return fail(support::curly_quoted(step.title) + " has a node type that does not match its action.");
    if (records::is_website_changing_step_type(*function_type) && step.approval_policy != "ask_first")
        return fail(support::curly_quoted(step.title) + " must ask for approval before it changes a website.");
    if (const std::string* node_type = json::text_member(configuration, "nodeType");
        node_type && *node_type != function->executor)
        return fail(support::curly_quoted(step.title) + " has an executor that does not match its action.");

    // A node without functionConfig is checked as if its settings were an empty object, so the
    // step check below decides whether the function can do without any.
    nlohmann::json settings = nlohmann::json::object();
    if (const nlohmann::json* given = json::object_member(configuration, "functionConfig")) {
        if (!given->is_object())
            return fail(support::curly_quoted(step.title) + " needs structured settings.");
        settings = *given;
    }
    // Runs before the settings are turned into text for the step check, so settings with a
    // secret-like key go no further.
    if (store::json_contains_secret_key(settings))
        return fail(
            "Custom nodes cannot contain passwords, API keys, tokens, sessions, or credential references. "
            "Choose a "
            "secure connection instead.");

    // Exists only for this check and is not stored. It carries the node's id as its worker id, and
    // is marked enabled even when the node itself is switched off.
    records::WorkerStep worker_step;
    worker_step.id = "custom-validation";
    worker_step.worker_id = step.id;
    worker_step.position = step.order;
    worker_step.step_type = *function_type;
    worker_step.label = step.title;
    worker_step.config_json = json::to_text(settings);
    worker_step.is_enabled = true;
    if (auto checked = steps::validate_step_config(worker_step); !checked)
        return fail(step.title + ": " + checked.error());

    // Filled by position: the function's action becomes the capability id, what it accepts the
    // required keys, and what it produces the produced keys.
    return CustomFunctionContract{function->executor, function->action, function->accepts,
                                  function->produces};
}

}  // namespace tovik::workers
