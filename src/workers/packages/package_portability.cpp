/*
 * Decides whether a portable task can be shared and which format tag its package carries, and
 * counts earlier runs that executed exactly the same actions. The first two work on the task in
 * memory and lean on one question, whether its enabled steps run without a browser: the answer
 * picks a tag and waives the need for an open-page action. The count reads the store instead,
 * comparing the settings snapshot of each executed step with the expected action at the same place
 * in the order.
 */
#include "workers/packages/package_portability.h"

#include <algorithm>
#include <optional>

#include "json/parse.h"
#include "json/value_equality.h"
#include "json/writer.h"
#include "questions/question_step_settings.h"
#include "records/workers/step_type.h"
#include "steps/step_config_validation.h"
#include "store/sqlite/statement.h"
#include "workers/plans/action_identities.h"
#include "workers/readiness/run_step_checks.h"

namespace tovik::workers {

namespace {

// Only a JSON boolean true counts: a missing key, the text "true", the number 1 or a settings
// value that is no object all give false.
bool is_true_setting(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return false;
    auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// Looks at the step's own settings first and then, for a repeat group, at the settings of its
// direct body steps.
bool pins_source_fragment(const records::PortableMarketplaceStep& step) {
    if (is_true_setting(step.config, "matchSourceFragment"))
        return true;
    if (step.step_type != records::step_types::repeat_items || !step.config.is_object())
        return false;
    auto body = step.config.find("bodySteps");
    if (body == step.config.end() || !body->is_array())
        return false;
    // The `contains` test has to come before `entry["config"]`, because indexing a const JSON
    // object with a missing key is undefined in nlohmann::json.
    return std::any_of(body->begin(), body->end(), [](const nlohmann::json& entry) {
        return entry.is_object() && entry.contains("config") && is_true_setting(entry["config"], "matchSourceFragment");
    });
}

// Draft-preparing and waiting actions are checked when they run, with the provider or
// time of that run; their stored settings are not judged here.
bool checked_when_shared(std::string_view step_type) {
    return step_type != records::step_types::wait_until && step_type != records::step_types::prepare_tailored_resumes &&
           step_type != records::step_types::prepare_marketplace_messages &&
           step_type != records::step_types::prepare_tailored_cover_letters;
}

// Gives a portable step the stored-action shape that the plan and settings checks take, with its
// portable id as the action id and its settings written out as text. The values are matched to
// fields by position, so their order must follow the record's declaration.
records::WorkerStep as_action(const records::PortableMarketplaceStep& step, const std::string& worker_id) {
    return {step.portable_id, worker_id,         step.position, step.step_type, step.label, json::to_text(step.config),
            step.enabled,     0,                 0};
}

}  // namespace

// Disabled steps have no say, but at least one enabled step must exist: an empty or fully disabled
// task gives false. One enabled step that fails its test settles the answer for the whole task.
bool is_browser_free_task(const records::PortableMarketplaceTask& task) {
    bool any_enabled = false;
    for (const records::PortableMarketplaceStep& step : task.steps) {
        if (!step.enabled)
            continue;
        any_enabled = true;
        if (step.step_type == records::step_types::ask_question) {
            if (!questions::validate_question_step_settings(step.config))
                return false;
        } else if (step.step_type == records::step_types::call_task) {
            if (task.children.empty())
                return false;
        } else if (!validate_local_action_settings(step.step_type, step.config)) {
            return false;
        }
    }
    return any_enabled;
}

// The order of the tests decides, since several can hold at once: a repeat group whose body pins a
// source fragment gets the pinned-source tag, not the repeat one, and a task with children is a
// bundle whatever its steps are. The last two tests also count disabled steps.
std::string package_format_tag(const records::PortableMarketplaceTask& task) {
    if (!task.children.empty())
        return "tovik-package-bundle-v1";
    if (is_browser_free_task(task))
        return "tovik-package-local-v1";
    if (std::any_of(task.steps.begin(), task.steps.end(), pins_source_fragment))
        return "tovik-package-pinned-source-v1";
    if (std::any_of(task.steps.begin(), task.steps.end(),
                    [](const auto& step) { return step.step_type == records::step_types::repeat_items; }))
        return "tovik-package-repeat-v1";
    return "tovik-package-v1";
}

Result<> check_task_package_portability(const records::PortableMarketplaceTask& task) {
    std::vector<records::WorkerStep> actions;
    for (const records::PortableMarketplaceStep& step : task.steps)
        actions.push_back(as_action(step, task.plan.worker_id));
    // Disabled call steps count here too; a task with children skips this refusal.
    if (task.children.empty() &&
        std::any_of(actions.begin(), actions.end(),
                    [](const auto& action) { return action.step_type == records::step_types::call_task; }))
        return fail("Task calls cannot be shared until their pinned dependencies and permissions can be reviewed.");
    TRY(validate_plan_action_identities(task.plan, actions));
    // A task without an enabled step is not browser-free, so it is refused here as well.
    if (!is_browser_free_task(task) &&
        std::none_of(actions.begin(), actions.end(), [](const auto& action) {
            return action.is_enabled && action.step_type == records::step_types::open_page;
        }))
        return fail(
            "A shared task with browser actions needs an enabled Open page action with an explicit website. "
            "Browser-free tasks must contain only supported local actions.");
    for (const records::WorkerStep& action : actions) {
        if (!action.is_enabled || !checked_when_shared(action.step_type))
            continue;
        if (auto checked = steps::validate_step_config(action); !checked)
            return fail(action.label + ": " + checked.error());
    }
    return {};
}

Result<int64_t> count_runs_matching_actions(store::Database& connection, std::string_view worker_id,
                                            std::string_view plan_version_id,
                                            const std::vector<ExpectedAction>& expected) {
    // Without this return, a completed run with no step rows would match an empty list, because
    // both lengths are zero.
    if (expected.empty())
        return 0;
    // The limit sits inside the subquery so that it applies before the status filter. If 5 of the
    // 20 newest runs did not complete, at most 15 are compared, and older completed runs do not
    // fill the gap. Ties on the start time are broken by id.
    auto runs = TRY(connection.prepare(
        "SELECT id FROM (\n        SELECT id,status FROM worker_runs WHERE worker_id=?1 AND plan_version_id=?2 AND "
        "execution_mode IN ('live','campaign')\n        ORDER BY started_at DESC,id DESC LIMIT 20) WHERE "
        "status='completed'"));
    TRY(runs.bind_all(worker_id, plan_version_id));
    std::vector<std::string> run_ids = TRY(store::list_rows(runs, [](const store::Row& row) { return row.text(0); }));

    auto step_runs = TRY(connection.prepare(
        "SELECT s.worker_step_id,s.step_type_snapshot,s.config_json_snapshot,s.position,\n        "
        "s.status='completed' AND s.completed_at IS NOT NULL AND s.repair_config_json IS NULL\n        AND NOT "
        "EXISTS(SELECT 1 FROM worker_step_target_repairs t WHERE t.worker_step_run_id=s.id)\n        FROM "
        "worker_step_runs s WHERE s.worker_run_id=?1 ORDER BY s.position,s.id"));
    int64_t matching = 0;
    // One prepared statement serves all runs, so it must be reset before the next run id is bound.
    for (const std::string& run_id : run_ids) {
        step_runs.reset();
        TRY(step_runs.bind_all(run_id));
        size_t index = 0;
        bool matches = true;
        std::optional<int64_t> previous_position;
        // The comparison stops at the first mismatch; the next run's reset drops the rest.
        while (matches && TRY(step_runs.step())) {
            store::Row row = step_runs.row();
            // The run has more steps than expected, for example a fourth row against three
            // expected actions.
            if (index >= expected.size()) {
                matches = false;
                break;
            }
            const ExpectedAction& action = expected[index++];
            auto step_id = row.optional_text(0);
            auto step_type = row.optional_text(1);
            auto snapshot = row.optional_text(2);
            auto position = row.integer(3);
            auto clean = row.boolean(4);
            // A value that is missing or cannot be read makes the run a mismatch instead of
            // failing the count. Positions must strictly rise but may have gaps: 0, 2, 5 passes,
            // while 0, 1, 1 does not.
            if (!step_id || !step_type || !snapshot || !position || !clean || !*clean || !*step_id || !*step_type ||
                !*snapshot || **step_id != action.worker_step_id || **step_type != action.step_type ||
                (previous_position && *position <= *previous_position)) {
                matches = false;
                break;
            }
            previous_position = *position;
            // Settings are compared as parsed JSON values rather than as text; a snapshot that
            // does not parse is a mismatch.
            auto settings = json::parse(**snapshot);
            if (!settings || !json::values_equal(*settings, action.settings))
                matches = false;
        }
        // The length test rejects a run that stopped short: two matching rows against three
        // expected actions leave `index` at 2.
        if (matches && index == expected.size())
            ++matching;
    }
    return matching;
}

}  // namespace tovik::workers
