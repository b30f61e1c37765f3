/*
 * Compares the plans of the original and the trial with a base plan and produces the choices a
 * person has to answer. Each plan becomes a map from step id to a JSON entry holding the step and
 * its actions; merge_suggestion then weighs the three entries, and push_choice adds a choice when
 * that returns a suggestion. Call steps get a second suggestion, computed with bundled child pins
 * replaced by release content, and a summary of the called task on both sides. Four plan-wide
 * comparisons follow the steps. Called versions met on the way are collected in the caller's map.
 */
#include "marketplace/adoption/update_choices.h"

#include <algorithm>
#include <set>

#include "json/parse.h"
#include "json/value_equality.h"
#include "json/writer.h"
#include "marketplace/release_changes.h"
#include "records/engine/json_forms.h"
#include "records/task_calls/task_calls.h"
#include "steps/callable_configuration.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "task_calls/callables/installed_callable_versions.h"
#include "workers/plans/plan_validation.h"
#include "workers/readiness/run_step_checks.h"

namespace tovik::marketplace::adoption {
namespace {

using Entries = std::map<std::string, StepComparisonEntry>;

// Two absent entries are equal, and an absent one differs from a present one. Actions are paired
// by position, so the same actions in another order count as a change.
bool entries_equal(const OptionalEntry& left, const OptionalEntry& right) {
    if (!left || !right)
        return !left && !right;
    if (!json::values_equal(left->step, right->step) || left->actions.size() != right->actions.size())
        return false;
    for (size_t index = 0; index < left->actions.size(); ++index)
        if (!json::values_equal(left->actions[index], right->actions[index]))
            return false;
    return true;
}

OptionalEntry entry_of(const Entries& entries, const std::string& id) {
    auto found = entries.find(id);
    return found == entries.end() ? OptionalEntry{} : OptionalEntry{found->second};
}

StepComparisonEntry step_comparison_entry(const records::ResponsibilityPlanStep& step,
                                          std::vector<nlohmann::json> actions) {
    nlohmann::json value = plan_step_review_value(step);
    // The position is dropped so that a step that only moved is not reported as changed; moves
    // show up in the separate "order" choice.
    value.erase("order");
    return {std::move(value), std::move(actions)};
}

Result<Entries> base_entries(const ChoiceSides& sides) {
    Entries entries;
    for (const records::ResponsibilityPlanStep& step : sides.base_plan.steps) {
        std::vector<nlohmann::json> actions;
        // The release's actions are looked up by portable id, while side_entries looks up
        // installed ones by their own id. A step that names an action the release lacks fails the
        // whole build, since an entry with a shorter action list would look like a change.
        for (const std::string& id : step.worker_step_ids) {
            auto action = std::ranges::find(sides.base_steps, id, &records::PortableMarketplaceStep::portable_id);
            if (action == sides.base_steps.end())
                return fail("The original release is missing an action.");
            actions.push_back(action_comparison_form(action->step_type, action->label, action->enabled, action->config));
        }
        // If two steps share an id, the later one is kept.
        entries.insert_or_assign(step.id, step_comparison_entry(step, std::move(actions)));
    }
    return entries;
}

Result<Entries> side_entries(const LibraryTaskState& side) {
    Entries entries;
    for (const records::ResponsibilityPlanStep& step : side.active_plan_version.plan->steps) {
        std::vector<nlohmann::json> actions;
        for (const std::string& id : step.worker_step_ids) {
            auto action = std::ranges::find(side.steps, id, &records::WorkerStep::id);
            if (action == side.steps.end())
                return fail("The task references a missing action.");
            // An installed action keeps its settings as text. They are parsed so that they can be
            // compared as values with the release's, and unreadable text stops the build with a
            // sentence of its own.
            auto config = json::parse(action->config_json);
            if (!config)
                return fail("The task has unreadable action settings.");
            actions.push_back(action_comparison_form(action->step_type, action->label, action->is_enabled,
                                                     std::move(*config)));
        }
        entries.insert_or_assign(step.id, step_comparison_entry(step, std::move(actions)));
    }
    return entries;
}

bool is_call_task_entry(const OptionalEntry& entry) {
    return entry && entry->step.value("displayType", "") == "call_task";
}

// Replaces a pinned child in `target` with the content its binding names. A target that matches no
// binding stays as it is and so is still compared by its pin.
void rewrite_bundled_targets(const std::vector<InstallationBinding>& bindings, nlohmann::json& configuration) {
    if (!configuration.is_object() || !configuration.contains("target"))
        return;
    for (const InstallationBinding& binding : bindings) {
        if (json::values_equal(configuration["target"], records::to_value(binding.pin))) {
            configuration["target"] = {{"bundledContent", binding.content}};
            return;
        }
    }
}

// A call step compared by the release member it calls rather than the local child
// installation, so two sides calling one member through different children agree.
std::optional<nlohmann::json> normalize_call_step(const OptionalEntry& entry,
                                                  const std::vector<InstallationBinding>& bindings) {
    if (!entry)
        return std::nullopt;
    nlohmann::json step = entry->step;
    nlohmann::json actions = nlohmann::json::array();
    if (step.value("displayType", "") == "call_task" && step.contains("configuration"))
        rewrite_bundled_targets(bindings, step["configuration"]);
    // Each action is copied, so the entry keeps its real pins for summarize_called_worker.
    for (nlohmann::json action : entry->actions) {
        if (action.value("type", "") == "call_task" && action.contains("config"))
            rewrite_bundled_targets(bindings, action["config"]);
        actions.push_back(std::move(action));
    }
    return nlohmann::json::array({std::move(step), std::move(actions)});
}

bool optional_values_equal(const std::optional<nlohmann::json>& left, const std::optional<nlohmann::json>& right) {
    if (!left || !right)
        return !left && !right;
    return json::values_equal(*left, *right);
}

// "original" when the trial added nothing over the base or both agree, else "trial" when
// only the trial moved, else none: a call step keeps the original's child unless the
// trial's is the only change.
std::optional<std::string> call_step_suggestion(const std::optional<nlohmann::json>& base,
                                                const std::optional<nlohmann::json>& original,
                                                const std::optional<nlohmann::json>& trial) {
    // With the normalized values written as letters, base A, original A and trial B gives "trial";
    // base A, original B and trial A gives "original"; A, B and C gives no suggestion. When
    // original and trial both moved from A to B, this first test keeps "original".
    if (optional_values_equal(original, trial) || optional_values_equal(trial, base))
        return "original";
    if (optional_values_equal(original, base))
        return "trial";
    return std::nullopt;
}

void write_optional_text(std::string& out, const std::optional<std::string>& text) {
    if (text)
        json::write_string(out, *text);
    else
        out += "null";
}

Result<std::string> summarize_called_worker(store::Database& connection, const OptionalEntry& entry,
                                            CalledVersions& called_versions) {
    // A side without the step, or whose step does not call a task, is written as a JSON null, so
    // both keys are still there in the caller's object.
    if (!is_call_task_entry(entry))
        return std::string("null");
    records::CallConfiguration configuration =
        TRY(steps::check_callable_configuration(entry->step.value("configuration", nlohmann::json())));
    // A called task deleted since keeps its published versions, so the summary shows the
    // version it pins and says the task is gone instead of failing the whole review.
    records::Snapshot snapshot =
        TRY(task_calls::load_kept_callable_version(connection, configuration.target, workers::plan_services()));
    // Keyed by digest, so several steps that call the same version leave one record.
    called_versions.insert_or_assign(configuration.target.digest, records::to_value(snapshot));

    int64_t version_number = TRY(store::query_integer(
        connection, "SELECT version_number FROM task_callable_versions WHERE id=?1", configuration.target.version_id));

    // The left join keeps a worker without a browser profile; only a task id without a worker
    // gives no row.
    store::Statement worker = TRY(connection.prepare(
        "SELECT w.name,w.browser_profile_id,p.name FROM workers w LEFT JOIN browser_profiles p ON "
        "p.id=w.browser_profile_id WHERE w.id=?1"));
    TRY(worker.bind_all(configuration.target.task_id));
    // No row is not a failure: "installed" becomes false and the name and profile fields are
    // written as null.
    bool installed = TRY(worker.step());
    std::optional<std::string> worker_name, profile_id, profile;
    if (installed) {
        worker_name = TRY(worker.row().optional_text(0));
        profile_id = TRY(worker.row().optional_text(1));
        profile = TRY(worker.row().optional_text(2));
    }

    std::string out = "{\"pin\":" + records::write_text(configuration.target) + ",\"title\":";
    json::write_string(out, snapshot.title);
    out += ",\"number\":" + std::to_string(version_number) + ",\"installed\":" + (installed ? "true" : "false");
    out += ",\"workerName\":";
    write_optional_text(out, worker_name);
    out += ",\"profileId\":";
    write_optional_text(out, profile_id);
    out += ",\"profile\":";
    write_optional_text(out, profile);
    // "local" comes from the settings check on the pinned snapshot, not from whether the task is
    // installed.
    out += std::string(",\"local\":") + (workers::all_step_settings_valid(snapshot) ? "true" : "false");
    out += ",\"inputs\":" + records::write_text(configuration.input_bindings) + ",\"failureBehavior\":";
    json::write_string(out, configuration.failure_behavior);
    out += '}';
    return out;
}

// The two optionals mean different things. An empty outer one says there is nothing to ask and
// adds no choice; an empty inner one adds the choice without a suggested answer. The caller
// therefore compares the list size before and after to learn whether a choice was added.
void push_choice(std::vector<UpdateChoice>& choices, std::optional<std::optional<std::string>> suggestion,
                 std::string key, std::string label, std::string original, std::string trial) {
    if (suggestion)
        choices.push_back({std::move(key), std::move(label), std::move(original), std::move(trial),
                           std::move(*suggestion), std::nullopt});
}

// Ids stay in plan order, so an added or removed step changes this list just as a move does: [a,b]
// against [a,b,c] differs.
std::vector<std::string> step_ids(const records::ResponsibilityPlanDefinition& plan) {
    std::vector<std::string> ids;
    for (const records::ResponsibilityPlanStep& step : plan.steps)
        ids.push_back(step.id);
    return ids;
}


}  // namespace

// All four keys are written every time; describe_step_changes reads them by name without checking
// that they exist.
nlohmann::json action_comparison_form(std::string_view type, std::string_view label, bool enabled,
                                      nlohmann::json config) {
    return {{"type", type}, {"label", label}, {"enabled", enabled}, {"config", std::move(config)}};
}

// Collects the differing member names first, then turns them into phrases in the fixed order of
// the aspects, followed by the action phrases. An empty result means no difference was found.
std::vector<std::string> describe_step_changes(const StepComparisonEntry& base, const StepComparisonEntry& side) {
    // Each member of a plan step belongs to one aspect a person recognises; a member not
    // named here counts as the step's settings.
    static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> aspects = {
        {"step name", {"title"}},
        {"instructions", {"description", "configurationSummary"}},
        {"timing", {"timingPolicy"}},
        {"permissions or setup", {"requiredCapabilities", "setupRequirements", "approvalPolicy"}},
        {"completion or recovery", {"completionBehavior", "safeFailureBehavior"}},
        {"enabled state", {"enabled"}},
    };
    std::set<std::string> differing;
    // This pass finds changed members and those the side lacks; the next one adds those only the
    // side has.
    for (const auto& [key, value] : base.step.items())
        if (!side.step.contains(key) || !json::values_equal(value, side.step.at(key)))
            differing.insert(key);
    for (const auto& [key, value] : side.step.items())
        if (!base.step.contains(key))
            differing.insert(key);
    std::vector<std::string> out;
    bool settings = false;
    for (const std::string& key : differing) {
        bool named = std::ranges::any_of(aspects, [&](const auto& aspect) {
            return std::ranges::find(aspect.second, key) != aspect.second.end();
        });
        settings = settings || !named;
    }
    for (const auto& [name, keys] : aspects) {
        if (std::ranges::any_of(keys, [&](std::string_view key) { return differing.contains(std::string(key)); }))
            out.emplace_back(name);
        // Members outside the table are reported at this fixed place, after timing, even when the
        // timing itself did not change.
        if (name == "timing" && settings)
            out.emplace_back("step settings");
    }
    // Keeps each phrase single: two actions with new labels give one "action label", and "enabled
    // state" may already stand there from the step itself.
    auto add = [&](const char* name) {
        if (std::ranges::find(out, name) == out.end())
            out.emplace_back(name);
    };
    // With different counts, pairing by position could set unrelated actions against each other,
    // so only the list is reported.
    if (base.actions.size() != side.actions.size()) {
        add("action list");
        return out;
    }
    for (size_t index = 0; index < base.actions.size(); ++index) {
        const nlohmann::json& left = base.actions[index];
        const nlohmann::json& right = side.actions[index];
        if (!json::values_equal(left["type"], right["type"]))
            add("action type");
        if (!json::values_equal(left["label"], right["label"]))
            add("action label");
        if (!json::values_equal(left["config"], right["config"]))
            add("action settings");
        if (!json::values_equal(left["enabled"], right["enabled"]))
            add("enabled state");
    }
    return out;
}

// An absent entry has nothing to compare and a missing base gives nothing to compare with, so both
// are settled before the changes are described. A trial whose title and action config differ from
// the base reads "Trial · Changed step name, action settings".
std::string describe_step_side(std::string_view side, const OptionalEntry& base, const OptionalEntry& entry) {
    std::string label(side);
    if (!entry)
        return label + " \u00B7 Leave step out";
    if (!base)
        return label + " \u00B7 Added step";
    std::vector<std::string> changes = describe_step_changes(*base, *entry);
    if (changes.empty())
        return label + " \u00B7 As installed";
    label += " \u00B7 Changed ";
    for (size_t index = 0; index < changes.size(); ++index)
        label += (index == 0 ? "" : ", ") + changes[index];
    return label;
}

Result<std::vector<UpdateChoice>> build_update_choices(store::Database& connection, const ChoiceSides& sides,
                                                       CalledVersions& called_versions) {
    Entries base = TRY(base_entries(sides));
    Entries original = TRY(side_entries(sides.original));
    Entries trial = TRY(side_entries(sides.trial));
    const records::ResponsibilityPlanDefinition& original_plan = sides.original.active_plan_version.plan;
    const records::ResponsibilityPlanDefinition& trial_plan = sides.trial.active_plan_version.plan;

    // Trial steps come first, then those only the original has, each id once, so a step on both
    // sides is shown with the trial's title. A step that both sides dropped is in neither plan and
    // gets no choice.
    std::vector<const records::ResponsibilityPlanStep*> visited;
    std::set<std::string> seen;
    for (const records::ResponsibilityPlanStep& step : trial_plan.steps)
        if (seen.insert(step.id).second)
            visited.push_back(&step);
    for (const records::ResponsibilityPlanStep& step : original_plan.steps)
        if (seen.insert(step.id).second)
            visited.push_back(&step);

    std::vector<UpdateChoice> choices;
    for (const records::ResponsibilityPlanStep* step : visited) {
        OptionalEntry base_entry = entry_of(base, step->id);
        OptionalEntry original_entry = entry_of(original, step->id);
        OptionalEntry trial_entry = entry_of(trial, step->id);
        // Remembered because back() below must be the choice just added for this step, not one
        // from an earlier step.
        size_t before = choices.size();
        push_choice(choices, merge_suggestion(base_entry, original_entry, trial_entry, entries_equal),
                    "node:" + step->id, step->title, describe_step_side("Original", base_entry, original_entry),
                    describe_step_side("Trial", base_entry, trial_entry));
        bool call_step = step->display_type == "call_task" || is_call_task_entry(original_entry) ||
                         is_call_task_entry(trial_entry);
        if (!call_step || choices.size() == before)
            continue;
        UpdateChoice& choice = choices.back();
        // Replaces the suggestion made from the raw entries. Those hold local child pins, which
        // can differ although both sides call the same release member.
        choice.suggested = call_step_suggestion(normalize_call_step(base_entry, sides.bindings),
                                                normalize_call_step(original_entry, sides.bindings),
                                                normalize_call_step(trial_entry, sides.bindings));
        // Summarising also records the called versions, and a failure on either side fails the
        // whole list of choices.
        std::string called = "{\"original\":" + TRY(summarize_called_worker(connection, original_entry, called_versions));
        called += ",\"trial\":" + TRY(summarize_called_worker(connection, trial_entry, called_versions)) + "}";
        choice.called_workers = std::move(called);
    }

    auto same = [](const auto& left, const auto& right) { return left == right; };
    auto same_value = [](const nlohmann::json& left, const nlohmann::json& right) {
        return json::values_equal(left, right);
    };
    push_choice(choices,
                merge_suggestion(step_ids(sides.base_plan), step_ids(original_plan), step_ids(trial_plan), same),
                "order", "Step order", "Original order", "Trial order");
    // Connections are compared as a whole, as are workstreams below, so several changed
    // connections still make one choice.
    push_choice(choices,
                merge_suggestion(records::to_value(sides.base_plan.connections),
                                 records::to_value(original_plan.connections),
                                 records::to_value(trial_plan.connections), same_value),
                "connections", "Step connections", "Original connections", "Trial connections");
    push_choice(choices,
                merge_suggestion(records::to_value(sides.base_plan.workstreams),
                                 records::to_value(original_plan.workstreams),
                                 records::to_value(trial_plan.workstreams), same_value),
                "workstreams", "Workstreams", "Original workstreams", "Trial workstreams");
    push_choice(choices,
                merge_suggestion(sides.base_plan.responsibility_category, original_plan.responsibility_category,
                                 trial_plan.responsibility_category, same),
                "category", "Task category", "Original category", "Trial category");
    return choices;
}

std::string write_update_choice_json(const UpdateChoice& choice) {
    std::string out = "{\"key\":";
    json::write_string(out, choice.key);
    out += ",\"label\":";
    json::write_string(out, choice.label);
    out += ",\"original\":";
    json::write_string(out, choice.original);
    out += ",\"trial\":";
    json::write_string(out, choice.trial);
    out += ",\"suggested\":";
    write_optional_text(out, choice.suggested);
    // The summary is already JSON and is inserted unquoted. Its key is left out for choices
    // without one, whereas "suggested" is always written, as null when there is none.
    if (choice.called_workers)
        out += ",\"calledWorkers\":" + *choice.called_workers;
    out += '}';
    return out;
}

}  // namespace tovik::marketplace::adoption
