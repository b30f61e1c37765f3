/*
 * Lists what was changed on this computer since a marketplace task was installed or last updated,
 * and marks where the creator changed the same steps. The installed plan version is compared with
 * the active one step by step, while the worker's actions and texts are compared with the previous
 * release's package. The previous and current packages are compared with each other for the
 * creator's side. The result is one JSON object of step entries and setting notes, or just an
 * unavailable mark when any read fails.
 */
#include "marketplace/installations/installation_review.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/value_equality.h"
#include "marketplace/release_changes.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "workers/definition/worker_queries.h"
#include "workers/plans/plan_versions.h"

namespace tovik::marketplace {
namespace {

using nlohmann::json;
using records::ResponsibilityPlanStep;

// The pointer leads into the plan passed in, so that plan must outlive it and keep its steps
// unchanged. Null means the plan has no step with this id.
const ResponsibilityPlanStep* find_step(const records::ResponsibilityPlanDefinition& plan, const std::string& id) {
    auto found = std::ranges::find(plan.steps, id, &ResponsibilityPlanStep::id);
    return found == plan.steps.end() ? nullptr : &*found;
}

// Both sides of the action comparison are built here, so they have the same keys and differ only
// in content. Ids are left out because package actions and worker actions are looked up by
// different ones.
json action_value(std::string_view type, std::string_view label, json config) {
    return {{"stepType", type}, {"label", label}, {"config", std::move(config)}};
}

// The actions a plan step of the package lists, as the comparison sees them: what they
// do, not whether they were on (the installation switches off what cannot run yet).
json package_actions(const records::PortableMarketplaceTask& package, const ResponsibilityPlanStep& step) {
    json actions = json::array();
    // The step's own order is kept, and an id that the package does not list is skipped.
    for (const std::string& id : step.worker_step_ids) {
        auto action = std::ranges::find(package.steps, id, &records::PortableMarketplaceStep::portable_id);
        if (action != package.steps.end())
            actions.push_back(action_value(action->step_type, action->label, action->config));
    }
    return actions;
}

// The worker's counterpart of the package list. An id without a stored action is skipped, so a
// deleted action shows up as a shorter list.
json worker_actions(const std::map<std::string, records::WorkerStep>& steps, const ResponsibilityPlanStep& step) {
    json actions = json::array();
    for (const std::string& id : step.worker_step_ids) {
        auto action = steps.find(id);
        if (action == steps.end())
            continue;
        // Parsing lets the comparison ignore the formatting of the stored text. Text that does not
        // parse is kept as a JSON string, so the review goes on instead of failing.
        auto config = tovik::json::parse(action->second.config_json);
        actions.push_back(action_value(action->second.step_type, action->second.label,
                                       config ? std::move(*config) : json(action->second.config_json)));
    }
    return actions;
}

// An installation names the worker after the release, with a number added when the name
// was taken already.
bool installed_name(const std::string& name, const std::string& released) {
    // For a release named "Price watch", the names "Price watch" and "Price watch 2" count as
    // unchanged. "Price watch two" does not, nor does "Price watch " with nothing after the space.
    if (name == released)
        return true;
    if (!name.starts_with(released + " "))
        return false;
    std::string_view number = std::string_view(name).substr(released.size() + 1);
    // The empty case needs its own test, because all_of is true for an empty range.
    return !number.empty() && std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; });
}

Result<std::optional<std::string>> installed_plan_version_id(store::Database& connection,
                                                             std::string_view worker_id) {
    // The baseline is the newest plan version recorded as a library update, or else the earliest
    // one from the marketplace install. Taking the install first would report an adopted update as
    // local edits.
    store::Statement statement = TRY(connection.prepare(
        "SELECT COALESCE("
        "(SELECT v.id FROM responsibility_plan_versions v JOIN task_library_plan_updates u ON u.plan_version_id=v.id "
        "WHERE v.worker_id=?1 ORDER BY v.version_number DESC LIMIT 1),"
        "(SELECT id FROM responsibility_plan_versions WHERE worker_id=?1 AND source='marketplace_install' "
        "ORDER BY version_number LIMIT 1))"));
    TRY(statement.bind_all(worker_id));
    // A SELECT without FROM yields exactly one row, so the step's answer needs no test. When
    // neither subquery finds a version, that row holds null and the result is none.
    TRY(statement.step());
    return statement.row().optional_text(0);
}

Result<std::optional<std::string>> active_plan_version_id(store::Database& connection, std::string_view worker_id) {
    store::Statement statement = TRY(connection.prepare("SELECT active_plan_version_id FROM workers WHERE id=?1"));
    TRY(statement.bind_all(worker_id));
    if (!TRY(statement.step()))
        return std::optional<std::string>{};
    return statement.row().optional_text(0);
}

// Compares the two releases and ignores the worker's plan. A step that the previous release did
// not have gives none, so a step added on this computer is not put down to the creator.
std::optional<std::string> creator_change(const records::PortableMarketplaceTask& previous,
                                          const records::PortableMarketplaceTask& current, const std::string& id) {
    const ResponsibilityPlanStep* before = find_step(previous.plan, id);
    if (!before)
        return std::nullopt;
    const ResponsibilityPlanStep* now = find_step(current.plan, id);
    if (!now)
        return "step removed";
    if (!same_plan_step(previous, *before, current, *now))
        return "step settings";
    return std::nullopt;
}

// The creator's text and the flag move together: alsoChanged is true exactly when creatorDetails
// is not null.
json step_entry(const std::string& label, const char* change, std::optional<std::string> details,
                std::optional<std::string> creator) {
    return {{"label", label},
            {"change", change},
            {"details", details ? json(*details) : json(nullptr)},
            {"alsoChanged", creator.has_value()},
            {"creatorDetails", creator ? json(*creator) : json(nullptr)}};
}

Result<json> build_review(store::Database& connection, std::string_view worker_id,
                          const records::PortableMarketplaceTask& previous,
                          const records::PortableMarketplaceTask& current) {
    auto worker = TRY(workers::query_worker_summary(connection, worker_id));
    auto installed_id = TRY(installed_plan_version_id(connection, worker_id));
    auto active_id = TRY(active_plan_version_id(connection, worker_id));
    // A plan id missing on either side leaves nothing to compare, so the review stops here and not
    // with a partial list.
    if (!worker || !installed_id || !active_id)
        return fail("The installation's plans are unavailable.");
    // Both plans are held as locals for the whole function, because find_step returns pointers
    // into them.
    const records::ResponsibilityPlanDefinition installed = TRY(workers::load_plan_version(connection, *installed_id)).plan;
    const records::ResponsibilityPlanDefinition active = TRY(workers::load_plan_version(connection, *active_id)).plan;
    std::map<std::string, records::WorkerStep> actions;
    for (records::WorkerStep& step : TRY(workers::load_worker_steps(connection, worker_id)))
        actions.emplace(step.id, std::move(step));

    json steps = json::array();
    // Steps are matched by id, so a renamed or moved step is still the same step. One that matches
    // in settings and actions gets no entry.
    for (const ResponsibilityPlanStep& step : active.steps) {
        const ResponsibilityPlanStep* before = find_step(installed, step.id);
        if (!before) {
            steps.push_back(step_entry(step.title, "added", std::nullopt, creator_change(previous, current, step.id)));
            continue;
        }
        // Collects the details text and stays empty for an unchanged step. With a new title, other
        // settings and a changed action it ends as "title and step settings, actions"; with a
        // changed action alone it is "actions".
        std::string edited;
        if (!tovik::json::values_equal(plan_step_review_value(*before), plan_step_review_value(step)))
            edited = before->title == step.title ? "step settings" : "title and step settings";
        const ResponsibilityPlanStep* released = find_step(previous.plan, step.id);
        // Plan steps refer to actions by id, so a changed action may leave the plan itself equal
        // and has to be compared by content. A step that the previous release lacks counts as
        // having no released actions.
        json released_actions = released ? package_actions(previous, *released) : json::array();
        if (!tovik::json::values_equal(released_actions, worker_actions(actions, step)))
            edited += edited.empty() ? "actions" : ", actions";
        if (!edited.empty())
            steps.push_back(step_entry(step.title, "edited", edited, creator_change(previous, current, step.id)));
    }
    // Removed steps are missing from the active plan, so the loop above cannot meet them. They
    // need this second pass and come last in the list.
    for (const ResponsibilityPlanStep& step : installed.steps)
        if (!find_step(active, step.id))
            steps.push_back(
                step_entry(step.title, "removed", std::nullopt, creator_change(previous, current, step.id)));

    json settings = json::array();
    auto note = [&settings](bool changed, const char* text) {
        if (changed)
            settings.push_back(text);
    };
    // Name, purpose and description are measured against the previous release, not against a plan
    // version.
    note(!installed_name(worker->name, previous.name), "Task name changed");
    note(worker->purpose != previous.purpose, "Purpose changed");
    note(worker->description != previous.description, "Description changed");
    note(worker->schedule_type != "manual", "Schedule set on this computer");
    note(worker->browser_profile_id.has_value(), "Website session chosen on this computer");
    // A failed read inside one of these arguments ends the whole review, not just its note.
    note(TRY(workers::find_open_plan_draft(connection, worker_id)).has_value(), "Unapplied plan draft");
    // From here the connections, workstreams and category are compared between the installed and
    // the active plan version, so a difference that the release itself brought in at installation
    // is not noted.
    note(!tovik::json::values_equal(records::to_value(installed.connections), records::to_value(active.connections)),
         "Task data connections changed");
    note(!tovik::json::values_equal(records::to_value(installed.workstreams), records::to_value(active.workstreams)),
         "Task workstreams changed");
    note(installed.responsibility_category != active.responsibility_category, "Category changed");
    // The presence of a current review row is enough for this note; the review is not read or
    // matched to a release.
    note(TRY(store::query_bool(connection,
                               "SELECT EXISTS(SELECT 1 FROM marketplace_website_review_current WHERE worker_id=?1)",
                               worker_id)),
         "Website permissions reviewed on this computer");
    return json{{"available", true}, {"steps", std::move(steps)}, {"settings", std::move(settings)}};
}

}  // namespace

json local_installation_review(store::Database& connection, std::string_view worker_id,
                               const records::PortableMarketplaceTask& previous,
                               const records::PortableMarketplaceTask& current) {
    auto review = build_review(connection, worker_id, previous, current);
    // The reason for a failure is dropped here, so a caller must test "available" before reading
    // "steps" or "settings", which are absent when it is false.
    return review ? std::move(*review) : json{{"available", false}};
}

}  // namespace tovik::marketplace
