/*
 * Judges saved step settings by step type and answers either a yes or no, or the sentence that
 * says what is wrong. Run steps enter through `validate_run_step_settings`, which peels off task
 * calls and questions and passes the rest to `validate_local_action_settings`; a repeated group
 * sends its body back through that same function. The list checks parse each step's JSON and
 * reduce these results to one bool. No state is kept between calls.
 */
#include "workers/readiness/run_step_checks.h"

#include <algorithm>
#include <ranges>

#include <nlohmann/json.hpp>

#include "items/operations/user_items_input.h"
#include "json/parse.h"
#include "questions/question_step_settings.h"
#include "records/workers/step_type.h"
#include "steps/callable_configuration.h"
#include "steps/step_type_table.h"
#include "workers/schedules/schedule_values.h"

namespace tovik::workers {

namespace {

namespace step_types = records::step_types;

Result<> validate_repeated_group(const nlohmann::json& settings) {
    const nlohmann::json& body = member_or_null(settings, "bodySteps");
    // The type tests come before `empty` and `get_ref`: a null body would also count as empty and
    // get the wrong sentence, and `get_ref` throws on a value that is not a string.
    if (!body.is_array())
        return fail("This local repeated group has no readable actions.");
    if (body.empty())
        return fail("Add an action to the repeated group.");
    for (const nlohmann::json& element : body) {
        const nlohmann::json& type = member_or_null(element, "stepType");
        if (!type.is_string())
            return fail("A repeated action has no type.");
        const std::string& step_type = type.get_ref<const std::string&>();
        // Refused before the call below, which would otherwise lead back here for the inner group.
        // This keeps the recursion one level deep whatever the settings hold.
        if (step_type == records::step_types::repeat_items)
            return fail("Nested repeated groups need their own execution contract.");
        // The first bad body action ends the check and its sentence becomes the group's. A body
        // action whose config is not an object fails there too.
        TRY(validate_local_action_settings(step_type, member_or_null(element, "config")));
    }
    return {};
}

}  // namespace

bool needs_user_items(const nlohmann::json& settings) {
    if (member_or_null(settings, "requiresUserItems") != true)
        return false;
    const nlohmann::json& items = member_or_null(settings, "items");
    return !items.is_array() || items.empty();
}

std::optional<std::string> check_user_items_provided(std::string_view step_type, const nlohmann::json& settings) {
    if (step_type == records::step_types::create_items && needs_user_items(settings))
        return "Open Provide items in the task plan and add your input records before running.";
    return std::nullopt;
}

// Disabled actions are skipped, so broken settings on them do no harm, but a snapshot with two
// actions, both disabled, answers false because `any_enabled` stays unset.
bool all_step_settings_valid(const records::Snapshot& snapshot) {
    bool any_enabled = false;
    for (const records::ActionSnapshot& action : snapshot.actions) {
        if (!action.enabled)
            continue;
        any_enabled = true;
        if (!validate_local_action_settings(action.step_type, action.config))
            return false;
    }
    return any_enabled;
}

Result<> validate_local_action_settings(std::string_view step_type, const nlohmann::json& settings) {
    if (!settings.is_object())
        return fail("Local action settings must be an object.");
    if (step_type == step_types::create_items) {
        TRY(items::validate_user_items_input(settings));
        return {};
    }
    if (step_type == step_types::repeat_items)
        return validate_repeated_group(settings);
    // The other local actions' own settings rules belong to the step catalogue, so any object
    // passes here; a question and a task call are checked as run steps, never as actions.
    if (steps::is_local_action_type(step_type))
        return {};
    // Reached by every type not accepted above, so a new step type is refused here until
    // `is_local_action_type` knows it.
    return fail("The action \u201c" + std::string(step_type) + "\u201d cannot execute in a browser-free run.");
}

Result<> validate_run_step_settings(std::string_view step_type, const nlohmann::json& settings) {
    if (step_type == records::step_types::call_task) {
        TRY(steps::check_callable_configuration(settings));
        return {};
    }
    if (step_type == records::step_types::ask_question) {
        TRY(questions::validate_question_step_settings(settings));
        return {};
    }
    return validate_local_action_settings(step_type, settings);
}

namespace {

bool runs_locally(const records::WorkerStep& step) {
    // Unreadable JSON counts as not local; the test of `settings` must stand first because the
    // next operand dereferences it.
    auto settings = json::parse(step.config_json);
    return settings && validate_run_step_settings(step.step_type, *settings).has_value();
}

}  // namespace

bool runs_without_browser(std::span<const records::WorkerStep> steps) {
    // `all_of` is true for an empty range, hence the separate test for emptiness.
    return !steps.empty() && std::ranges::all_of(steps, runs_locally);
}

bool enabled_steps_run_without_browser(std::span<const records::WorkerStep> steps) {
    // A lazy view over the caller's steps: nothing is copied, and a list whose steps are all
    // disabled is empty here and answers false.
    auto enabled = steps | std::views::filter(&records::WorkerStep::is_enabled);
    return !std::ranges::empty(enabled) && std::ranges::all_of(enabled, runs_locally);
}

}  // namespace tovik::workers
