/*
 * Decides whether a task snapshot may be published for reuse, and derives the permissions its
 * actions need. check_callable_contract runs the whole sequence: snapshot checks, secret and
 * portability scans, plan validation, the match between plan and actions, permissions, then return
 * values. Each step returns the first refusal, and later steps rely on what earlier ones
 * established, such as a plan that could be read. collect_action_permissions adds to a
 * requirements object owned by the caller, so one object gathers the needs of many actions,
 * including those in repeated bodies. The other public functions apply single parts of the same
 * rules to a value, an action or a plan step.
 */
#include "task_calls/callables/callable_contract.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "json/value_equality.h"
#include "json/value_helpers.h"
#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "records/workers/plan_step_timing_policy.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "records/workers/worker_records.h"
#include "steps/plan_step_types.h"
#include "steps/repeat_group_settings.h"
#include "steps/step_config_validation.h"
#include "store/text_checks/secret_scans.h"
#include "support/form_urlencoded.h"
#include "support/url.h"
#include "task_calls/callables/callable_action_scope.h"
#include "task_calls/callables/callable_execution_scope.h"
#include "task_calls/callables/callable_snapshot_checks.h"
#include "task_calls/invocations/json_pointer.h"
#include "task_calls/callables/plan_action_correspondence.h"
#include "task_calls/websites/website_permissions.h"

namespace tovik::task_calls {

namespace {

// Compared with the result of folded_name, so entries must be lower-case letters and digits
// without separators; "accountid" then also catches "accountId" and "Account-ID". The array size
// must equal the number of entries: a spare slot would be an empty name and match a member such as
// "_", which folds to nothing.
constexpr std::array<std::string_view, 11> k_authority_members = {
    "headers",         "cookies",          "accountid",           "connectionid",
    "authorization",   "executionhostid",  "executiontarget",     "executionlocation",
    "datastoreidentifier", "resolvedexecutionlocation", "requestedexecutionlocation"};

constexpr const char* k_secret_refusal =
    "Remove embedded credentials, local profiles, private file references or secret material before publishing a "
    "reusable task.";

// The capability a publishable action of that step type needs: the callable action
// scope's, except that authoring cannot publish a call of another task.
std::optional<std::string_view> publication_capability(std::string_view step_type) {
    std::string_view capability = capability_for_step_type(step_type);
    if (capability == "unsupported" || step_type == records::step_types::call_task)
        return std::nullopt;
    return capability;
}

// Judges a capability by its id, not by a step type: the one that call_task needs is refused even
// though callables support it.
bool is_publishable_capability(const std::string& capability) {
    return capability != capability_for_step_type(records::step_types::call_task.id()) &&
           is_callable_capability(capability);
}

// ASCII letters and digits, lower-cased; every other character dropped.
std::string folded_name(std::string_view name) {
    std::string folded;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z')
            folded += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            folded += c;
    }
    return folded;
}

bool is_local_path(std::string_view text) {
    // The last form is a drive path such as "C:\data", where characters 1 and 2 are a colon and a
    // backslash. The size test comes first because substr(1, 2) throws on empty text.
    return text.starts_with("/tmp/") || text.starts_with("/home/") || text.starts_with("~/") ||
           (text.size() >= 3 && text.substr(1, 2) == ":\\");
}

// Adds the origin of one address to `required`. An address that is absent, not text, empty or
// holds a placeholder adds nothing and is no failure, so callers can pass the result of a lookup
// directly.
Result<> collect_address(const nlohmann::json* address, records::PermissionRequirements& required) {
    if (!address || !address->is_string())
        return {};
    const std::string& text = address->get_ref<const std::string&>();
    if (text.empty() || text.find("{{") != std::string::npos)
        return {};
    auto url = support::Url::parse(text);
    if (!url)
        return fail("A reusable action contains an invalid website address.");
    // Credentials have to be refused here, because the origin stored below no longer shows them.
    if ((url->scheme() != "http" && url->scheme() != "https") || url->has_credentials())
        return fail("Reusable browser actions require HTTP(S) addresses without credentials.");
    required.browser_origins.insert(url->origin());
    return {};
}

// Tests one direction only: the declaration may hold more than the actions need, but not less.
// std::ranges::includes requires both ranges to be sorted in the same order, so the id and origin
// containers must stay ordered.
bool covers(const records::PermissionRequirements& declared, const records::PermissionRequirements& required) {
    return std::ranges::includes(declared.capability_ids, required.capability_ids) &&
           std::ranges::includes(declared.browser_origins, required.browser_origins) &&
           (!required.action_approval_required || declared.action_approval_required);
}

// Every output port must name a step that exists in the plan and a key that this step produces. A
// match on the step alone is not enough, because the caller of the task reads the value by that
// key.
Result<> check_return_nodes(const records::Snapshot& snapshot, const records::ResponsibilityPlanDefinition& plan,
                            const PlanServices& services) {
    for (const records::OutputPort& port : snapshot.interface.outputs) {
        auto step = std::ranges::find(plan.steps, port.source.step_id, &records::ResponsibilityPlanStep::id);
        if (step == plan.steps.end())
            return fail("A return value references a missing plan node.");
        std::vector<std::string> outputs = TRY(plan_step_outputs(*step, services, "A return node is unsupported."));
        if (std::ranges::find(outputs, port.source.output_key) == outputs.end())
            return fail(step->title + " does not produce the declared " + port.source.output_key + " return value.");
    }
    return {};
}

}  // namespace

// Custom actions get their outputs from the service, other steps from the table of plan step
// types. `unsupported` is the message returned when the table has no such type, so each caller can
// word the refusal for its own context.
Result<std::vector<std::string>> plan_step_outputs(const records::ResponsibilityPlanStep& step,
                                                   const PlanServices& services,
                                                   std::string_view unsupported) {
    if (step.display_type == records::step_types::custom_action)
        return services.custom_node_outputs(step);
    std::vector<steps::PlanStepType> types = steps::list_plan_step_types();
    const steps::PlanStepType* type = steps::find_plan_step_type(types, step.display_type);
    if (!type)
        return fail(std::string(unsupported));
    // `type` points into the local vector `types`, so the names are copied into a new vector
    // before that one is destroyed.
    return std::vector<std::string>(type->produces_outputs.begin(), type->produces_outputs.end());
}

// Looks at parameter names, not values, after folding: "X-Api-Key" becomes "xapikey" and matches
// "apikey", and "access_token" matches by its ending. Short names such as "sig" and "auth" are
// compared whole, because a search inside the name would also hit "design" and "author".
bool url_has_secret_parameter(std::string_view query) {
    for (const support::FormPair& pair : support::parse_form_urlencoded(query)) {
        std::string name = folded_name(pair.name);
        if (name.find("credential") != std::string::npos || name.find("password") != std::string::npos ||
            name.find("secret") != std::string::npos || name.find("apikey") != std::string::npos || name == "sig" ||
            name == "auth" || name.ends_with("token") || name == "signature" || name == "sessionid" ||
            name == "xgoogsignature" || name == "authorization" || name == "xamzsignature")
            return true;
    }
    return false;
}

// Walks the value depth first and returns the first refusal. Numbers, booleans and null pass, and
// text that does not parse as an address is treated as ordinary text once it is known not to be a
// local path.
Result<> check_portable_value(const nlohmann::json& value) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (is_local_path(text))
            return fail("Reusable task definitions cannot contain local file paths.");
        auto url = support::Url::parse(text);
        // An address without a query has no parameters to examine, so the presence of the query is
        // tested before it is dereferenced.
        if (url && (url->scheme() == "http" || url->scheme() == "https") && url->query() &&
            url_has_secret_parameter(*url->query()))
            return fail("Remove authenticated or signed website addresses from reusable definitions and inputs.");
    } else if (value.is_array()) {
        for (const nlohmann::json& item : value)
            TRY(check_portable_value(item));
    } else if (value.is_object()) {
        for (const auto& [name, item] : value.items()) {
            // The member name alone decides, whatever value it holds, so even a null "cookies" is
            // refused.
            if (std::ranges::find(k_authority_members, folded_name(name)) != k_authority_members.end())
                return fail(
                    "Reusable tasks cannot carry execution-host, connection, account or network authority. Configure "
                    "these locally when execution is supported.");
            TRY(check_portable_value(item));
        }
    }
    return {};
}

Result<> check_reusable_definition_value(const nlohmann::json& value) {
    if (!store::json_has_no_secret_fields(value))
        return fail(k_secret_refusal);
    return check_portable_value(value);
}

// Adds what one action needs to `required` without clearing it first. After a failure `required`
// may already hold part of the action's needs, so a caller should use it only when the call
// succeeds.
Result<> collect_action_permissions(std::string_view step_type, const nlohmann::json& settings,
                                    records::PermissionRequirements& required) {
    std::optional<std::string_view> capability = publication_capability(step_type);
    if (!capability)
        return fail("The " + std::string(step_type) + " executor is not available for reusable task publication.");
    required.capability_ids.insert(std::string(*capability));
    // The flag is only ever raised, so a single website-changing action makes approval necessary
    // for the whole set.
    if (records::is_website_changing_step_type(step_type))
        required.action_approval_required = true;
    // The three places are read for every step type; a lookup that finds nothing is accepted by
    // collect_address.
    TRY(collect_address(find_member(settings, "url"), required));
    TRY(collect_address(find_member(settings, "sourceUrl"), required));
    TRY(collect_address(find_by_pointer(settings, "/locators/pageOrigin"), required));
    if (step_type != records::step_types::repeat_items)
        return {};
    TRY(steps::validate_repeat_group_settings(settings));
    if (const nlohmann::json* origins = find_member(settings, "allowedWebsiteOrigins"); origins && origins->is_array())
        for (const nlohmann::json& origin : *origins) {
            if (!origin.is_string())
                return fail("A repeated website origin must be text.");
            // Listed origins are added as written, without parsing, so covers() compares this
            // exact text with the declared origins. Body addresses with placeholders add no origin
            // of their own, which leaves this list to name their sites.
            required.browser_origins.insert(origin.get<std::string>());
        }
    const nlohmann::json* body = find_member(settings, "bodySteps");
    if (!body || !body->is_array())
        return fail("A repeated task needs its body actions.");
    for (const nlohmann::json& body_step : *body) {
        const nlohmann::json* type = find_member(body_step, "stepType");
        const nlohmann::json* config = find_member(body_step, "config");
        // Body actions add to the same `required`, so a group needs its own capability together
        // with those of all its body actions.
        TRY(collect_action_permissions(type && type->is_string() ? type->get_ref<const std::string&>() : "",
                                       config ? *config : nlohmann::json(), required));
    }
    return {};
}

Result<> check_reusable_action_settings(const records::ActionSnapshot& action) {
    TRY(check_reusable_definition_value(action.config));
    if (!publication_capability(action.step_type))
        return fail(action.step_type + " is not a supported reusable executor.");
    if (!action.config.is_object())
        return fail("A reusable action needs structured settings.");
    // Pairs a step type with the setting that must be a whole number. Only a value that is present
    // is tested; leaving the setting out is accepted at this point.
    static constexpr std::array<std::pair<records::StepType, const char*>, 5> k_limits = {{
        {records::step_types::wait, "milliseconds"},
        {records::step_types::scroll, "amount"},
        {records::step_types::limit_items, "maximum"},
        {records::step_types::extract_text, "maxItems"},
        {records::step_types::extract_links, "maxItems"},
    }};
    for (const auto& [type, key] : k_limits)
        if (type == action.step_type)
            if (const nlohmann::json* limit = find_member(action.config, key); limit && !json::whole_number(*limit))
                return fail("Use a supported whole number for this action's item, scroll or wait limit.");
    if (action.step_type == records::step_types::enter_text) {
        const nlohmann::json* text = find_member(action.config, "text");
        // The member must exist and be text, but an empty string passes this test.
        if (!text || !text->is_string())
            return fail("A reusable typing action needs explicit text.");
    }
    // The action is copied into a worker step, with its settings written back to JSON text,
    // because the step validator takes that form. Its message is prefixed with the label so that a
    // person can tell which action failed.
    records::WorkerStep step;
    step.id = action.id;
    step.step_type = action.step_type;
    step.label = action.label;
    step.config_json = json::to_text(action.config);
    step.is_enabled = action.enabled;
    if (auto checked = steps::validate_step_config(step); !checked)
        return fail(action.label + ": " + checked.error());
    return {};
}

// Builds the form in which two plans are compared. It holds the listed step fields and the
// connections; a step's title is left out, so a difference in titles alone does not make two plans
// unequal. A field added here becomes part of that comparison in check_callable_contract.
nlohmann::json callable_plan_form(const records::ResponsibilityPlanDefinition& plan) {
    nlohmann::json steps = nlohmann::json::array();
    for (const records::ResponsibilityPlanStep& step : plan.steps)
        steps.push_back({{"id", step.id},
                         {"order", step.order},
                         {"enabled", step.enabled},
                         {"displayType", step.display_type},
                         {"configuration", step.configuration},
                         {"workerStepIds", step.worker_step_ids},
                         {"timingPolicy", records::plan_step_timing_policy_to_json_value(step.timing_policy)},
                         {"workstreamId", step.workstream_id}});
    nlohmann::json connections = nlohmann::json::array();
    for (const records::ResponsibilityNodeConnection& connection : plan.connections)
        connections.push_back(records::to_value(connection));
    return {{"steps", std::move(steps)}, {"connections", std::move(connections)}};
}

Result<> check_callable_contract(const records::Snapshot& snapshot, const PlanServices& services) {
    TRY(check_callable_snapshot(snapshot));
    // The scan covers the whole snapshot as JSON, not just the action settings, so a secret in
    // another part is found as well.
    nlohmann::json value = records::to_value(snapshot);
    if (!store::json_has_no_secret_fields(value))
        return fail(k_secret_refusal);
    TRY(check_portable_value(value));

    auto plan = records::read_from_value<records::ResponsibilityPlanDefinition>(snapshot.plan);
    if (!plan)
        return fail("The reusable plan is incomplete: " + plan.error());
    // Validation works on a copy so that whatever it changes shows up as a difference from the
    // saved plan. Passing *plan itself would leave nothing to compare with. If validation adds a
    // connection, for instance, the two forms differ and publication is refused instead of the
    // plan being altered silently.
    records::ResponsibilityPlanDefinition validated = *plan;
    TRY(services.validate_plan(validated));
    if (!json::values_equal(callable_plan_form(validated), callable_plan_form(*plan)))
        return fail("The applied plan needs normalization or missing connections. Review and apply it before publishing.");
    for (const records::ResponsibilityPlanStep& step : plan->steps)
        if (step.enabled && step.timing_policy.execution_state != "active")
            return fail("Scheduled or planned-only nodes cannot be included in a callable version yet.");
    TRY(check_plan_action_correspondence(plan->steps, snapshot.actions));

    // Starts empty and is filled from every action, with no exception for disabled ones, so their
    // capabilities and origins must be declared too.
    records::PermissionRequirements required;
    for (const records::ActionSnapshot& action : snapshot.actions)
        TRY(collect_action_permissions(action.step_type, action.config, required));
    if (!covers(snapshot.permissions, required))
        return fail("The reviewed permissions omit requirements of the saved actions.");
    // covers() accepts surplus declarations, so each declared capability is tested on its own
    // here, including those that no action needs.
    for (const std::string& capability : snapshot.permissions.capability_ids)
        if (!is_publishable_capability(capability))
            return fail("A declared capability is not supported by the reusable-task authoring adapter.");
    bool uses_websites = std::ranges::any_of(snapshot.actions, [](const records::ActionSnapshot& action) {
        return records::is_website_step_type(action.step_type);
    });
    // Addresses that are absent or hold placeholders add no origin to `required`, so covers() can
    // succeed with an empty list. This test still demands at least one origin once a website
    // action is present.
    if (uses_websites && snapshot.permissions.browser_origins.empty())
        return fail("Declare the exact websites this task's browser actions may use.");
    TRY(check_return_nodes(snapshot, *plan, services));
    return check_callable_return_sources(snapshot);
}

}  // namespace tovik::task_calls
