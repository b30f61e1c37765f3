/*
 * Turns a change picked on a live website into a new draft of a worker's plan. The two entry
 * points check their input, open a connection and hand over to apply_browser_change_to_plan_draft,
 * which edits a copy of the active plan, has it checked and stores it inside one transaction. A
 * starting page first tries to change the address of an existing page-opening step; a new step is
 * built only when there is none. The stored draft is read back after the commit.
 */
#include "workers/editor/browser_plan_changes.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "browser/websites/browser_target.h"
#include "browser/profiles/profiles.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "steps/plan_step_builder.h"
#include "steps/vocabulary.h"
#include "store/sqlite/connection.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/transaction.h"
#include "support/url.h"
#include "workers/editor/custom_step_builder.h"
#include "workers/plans/plan_validation.h"
#include "workers/plans/plan_versions.h"
#include "workers/definition/worker_queries.h"

namespace tovik::workers {

namespace {

// Sets `key` of the object under `holder[name]`, making that object when it is missing or
// null; any other value there cannot take the address, and nothing is changed.
Result<> set_in_object(nlohmann::json& holder, const char* name, const char* key, const nlohmann::json& value) {
    // A null holder counts as empty settings. Setting "url" under "functionConfig" on null
    // therefore gives an object holding functionConfig, which in turn holds url.
    if (holder.is_null())
        holder = nlohmann::json::object();
    if (!holder.is_object())
        return fail("The page-opening step's settings cannot take an address.");
    // Indexing a JSON object by a missing name inserts null there, so the null check below covers
    // both a missing and an explicitly null member.
    nlohmann::json& inner = holder[name];
    if (inner.is_null())
        inner = nlohmann::json::object();
    if (!inner.is_object())
        return fail("The page-opening step's settings cannot take an address.");
    inner[key] = value;
    return {};
}

// The address of the plan's first page-opening step, enabled or not; false without one.
Result<bool> change_starting_address(records::ResponsibilityPlanDefinition& plan, const nlohmann::json& url) {
    const records::ResponsibilityPlanStep* found = find_page_opening_step(plan.steps);
    if (!found)
        return false;
    // The search returns a read-only pointer into plan.steps, so its distance from the start of
    // the vector is the index: a pointer to the third step gives 2. The step can then be changed
    // in place.
    records::ResponsibilityPlanStep& step = plan.steps[static_cast<size_t>(found - plan.steps.data())];
    // The address lives in different places: directly in the configuration as sourceUrl for a
    // search_collect step, and under functionConfig as url for the other page-opening steps.
    if (step.display_type == records::step_types::search_collect) {
        if (step.configuration.is_null())
            step.configuration = nlohmann::json::object();
        if (!step.configuration.is_object())
            return fail("The page-opening step's settings cannot take an address.");
        step.configuration["sourceUrl"] = url;
    } else {
        TRY(set_in_object(step.configuration, "functionConfig", "url", url));
    }
    return true;
}

// Builds a custom node in guided mode for one function. The function type must be known both as an
// executor action and as a capability family, because nodeType and nodeKind are filled from those
// two lookups and validate_custom_node_config compares them with the same lookups.
Result<records::ResponsibilityPlanStep> build_browser_step(store::Database& connection, const records::Worker& worker,
                                                           std::string_view step_type, std::string_view step_name,
                                                           const nlohmann::json& settings) {
    auto function = steps::executor_action_for_node_type(step_type);
    auto family = steps::step_capability_family(step_type);
    if (!function || !family)
        return fail("This action is not available in the task editor");
    steps::PlanStepParts parts;
    parts.id = store::new_id("plan-step");
    parts.step_type = records::step_types::custom_action.id();
    parts.title = std::string(step_name);
    parts.description = "Complete this action using the selected website target.";
    parts.configuration_summary = "Review before saving";
    parts.configuration = {
        {"builderMode", "guided"},   {"nodeKind", *family},       {"nodeType", function->executor},
        {"functionType", step_type}, {"functionConfig", settings}, {"contractVersion", 1},
    };
    parts.enabled = true;
    parts.order = 0;
    records::ResponsibilityPlanStep step =
        TRY(steps::build_responsibility_plan_step(connection, worker, std::move(parts)));
    step.required_capabilities = {std::string(function->action)};
    // Set after the build so that it replaces whatever policy the builder chose;
    // validate_custom_node_config refuses a website-changing node with any other policy.
    if (records::is_website_changing_step_type(step_type))
        step.approval_policy = "ask_first";
    return step;
}

}  // namespace

Result<records::ResponsibilityPlanVersion> apply_browser_change_to_plan_draft(
    store::Database& connection, std::string_view worker_id, std::string_view step_type, std::string_view step_name,
    const nlohmann::json& settings, BrowserChange change) {
    // Declared outside the block so that the id outlives the transaction, which is closed before
    // the draft is loaded.
    std::string draft_id;
    {
        // An immediate transaction takes SQLite's write lock at once. No other connection can then
        // add a draft between the check for an existing one and the insert below.
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        auto worker = TRY(query_worker_summary(connection, worker_id));
        if (!worker)
            return fail("Task not found");
        records::ResponsibilityPlanVersion active = TRY(ensure_active_plan_version(connection, *worker));
        if (TRY(worker_has_plan_draft(connection, worker_id)))
            return fail("Finish or discard the existing task draft before adding browser changes.");

        // Edits go to a copy, because the insert below needs the unchanged active version as well
        // as the new plan.
        records::ResponsibilityPlanDefinition plan = active.plan;
        bool changed_in_place = false;
        // For a starting page the settings must be an object with a url member, since at() throws
        // when it is missing; use_page_for_worker passes exactly that.
        if (change == BrowserChange::starting_page)
            changed_in_place = TRY(change_starting_address(plan, settings.at("url")));
        if (!changed_in_place) {
            records::ResponsibilityPlanStep step =
                TRY(build_browser_step(connection, *worker, step_type, step_name, settings));
            // A starting page goes before everything else, at position 0. A picked step goes after
            // the last one: in a plan of four steps its position is 4.
            size_t position = change == BrowserChange::starting_page ? 0 : plan.steps.size();
            link_items_from_previous_node(plan, position, std::move(step));
        }
        TRY(validate_plan_with_call_checks(connection, plan));
        draft_id = TRY(insert_plan_version(connection, worker_id, active, plan,
                                           change == BrowserChange::starting_page ? "Review starting page change"
                                                                                  : "Review selected website action"));
        TRY(transaction.commit());
    }
    return load_plan_version(connection, draft_id);
}

Result<records::ResponsibilityPlanVersion> add_picked_step(std::string_view worker_id, std::string_view step_type,
                                                           std::string_view label, const nlohmann::json& locator) {
    // Input is checked before the database is opened, so a bad step type, locator or name fails
    // without a connection. The locator check must also come before its selector is read below.
    if (!records::takes_browser_target(step_type))
        return fail("Choose a target-based step");
    TRY(browser::check_browser_target(locator));
    std::string name = TRY(browser::required_field_error(label, "Step name"));
    store::Database connection = TRY(store::open_database());
    // The target check guarantees an object with a text selector.
    nlohmann::json settings = {{"selector", locator.at("selector")}, {"locators", locator}};
    return apply_browser_change_to_plan_draft(connection, worker_id, step_type, name, settings,
                                              BrowserChange::picked_step);
}

Result<records::ResponsibilityPlanVersion> use_page_for_worker(std::string_view worker_id, std::string_view url) {
    auto parsed = support::Url::parse(url);
    if (!parsed)
        return fail("Invalid page URL");
    // Parsing alone is not enough: a well-formed address with another scheme, such as file or ftp,
    // is refused here, and so is one that carries a user name or password.
    if ((parsed->scheme() != "http" && parsed->scheme() != "https") || parsed->has_credentials())
        return fail("Choose an http or https page without credentials in its address.");
    store::Database connection = TRY(store::open_database());
    return apply_browser_change_to_plan_draft(connection, worker_id, records::step_types::open_page.id(),
                                              "Open starting page", {{"url", url}}, BrowserChange::starting_page);
}

}  // namespace tovik::workers
