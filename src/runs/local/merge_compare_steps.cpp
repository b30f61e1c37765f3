/*
 * Each step loads its lists through the input readers, hands them to an item operation that does
 * the actual work, and returns that operation's JSON, in some cases with a note in its summary of
 * where the input came from. An isolated test may look further back than a real run: the merge
 * passes that permission to its resolver, while the comparison turns to earlier runs for its
 * current list only when the step has none.
 */
#include "runs/local/merge_compare_steps.h"

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "items/operations/compare_items.h"
#include "items/operations/merge_items.h"
#include "runs/local/connected_inputs.h"
#include "runs/locations/execution_modes.h"
#include "runs/advance/step_failure_text.h"
#include "runs/local/step_inputs.h"

namespace tovik::runs {

namespace {

// True when any entry of the merge's `inputSources` says it reused an earlier run's output.
bool has_reused_historical_output(const nlohmann::json& sources) {
    if (!sources.is_object())
        return false;
    // Only a boolean true counts; the text "true" or the number 1 does not.
    for (const auto& [key, source] : sources.items())
        if (source.is_object() && source.contains("reusedHistoricalOutput") &&
            source["reusedHistoricalOutput"] == true)
            return true;
    return false;
}

// A missing or non-object summary becomes an empty object first, because a string key on a text or
// number would throw. Other members of an existing summary stay.
void set_input_source(nlohmann::json& output, std::string_view source) {
    if (!output.contains("summary") || !output["summary"].is_object())
        output["summary"] = nlohmann::json::object();
    output["summary"]["inputSource"] = source;
}

}  // namespace

Result<nlohmann::json> run_merge_step(store::Database& connection, std::string_view run_id, const AdmittedStep& step,
                                      const nlohmann::json& settings) {
    EarlierRuns earlier = is_isolated_test_mode(step.execution_mode) ? EarlierRuns::allowed : EarlierRuns::refused;
    auto finish_failed = [&](std::string_view message) { return fail(step_could_not(step.label, StepPhase::finish, message)); };
    auto first = resolve_connected_step_input(connection, run_id, step.step_run_id, "first_items", earlier);
    if (!first)
        return finish_failed(first.error());
    auto second = resolve_connected_step_input(connection, run_id, step.step_run_id, "second_items", earlier);
    if (!second)
        return finish_failed(second.error());
    auto output = items::merge_item_inputs(
        settings, items::ConnectedItemInput{std::move(first->items), first->source_run_id, first->source_step_run_id},
        items::ConnectedItemInput{std::move(second->items), second->source_run_id, second->source_step_run_id},
        run_id);
    if (!output)
        return finish_failed(output.error());
    // Stays null when the output has no summary object, which then reads as nothing reused and
    // gives "current_run".
    nlohmann::json sources;
    if (output->contains("summary") && (*output)["summary"].is_object())
        sources = (*output)["summary"].value("inputSources", nlohmann::json());
    set_input_source(*output, has_reused_historical_output(sources) ? "includes_saved_test_inputs" : "current_run");
    return std::move(*output);
}

Result<nlohmann::json> run_compare_step(store::Database& connection, std::string_view run_id, const AdmittedStep& step,
                                        const nlohmann::json& settings) {
    bool test = is_isolated_test_mode(step.execution_mode);
    auto current_value = TRY(load_preceding_step_items(connection, run_id, step.step_run_id));
    std::optional<items::ItemList> current;
    if (current_value)
        current = items::output_items_array(std::move(*current_value));
    // A test without a current list needs two earlier lists, one for each side of the comparison.
    // In the other cases one is enough, as the current list is already there or the step fails
    // below.
    std::int64_t wanted = test && !current ? 2 : 1;
    std::vector<items::ItemList> earlier = TRY(load_prior_step_item_lists(connection, run_id, step.step_run_id, wanted));
    std::optional<items::ItemList> previous;
    bool from_earlier_runs = false;
    if (current) {
        if (!earlier.empty())
            previous = std::move(earlier.front());
    } else if (!test) {
        return fail("No input was recorded for this step. Run the source steps first.");
    } else if (earlier.empty()) {
        return fail("No completed run of this task version has comparison input. Run the source steps first.");
    } else {
        // The lists come newest first, so the newest stands in for the current items and the next
        // is what they are compared with. With a single earlier run, `previous` stays empty.
        current = std::move(earlier.front());
        if (earlier.size() > 1)
            previous = std::move(earlier[1]);
        from_earlier_runs = true;
    }
    auto output = items::detect_changed_fields(settings, std::move(*current), std::move(previous));
    if (!output)
        return fail(step_could_not(step.label, StepPhase::finish, output.error()));
    // Otherwise the summary is left as the operation wrote it.
    if (from_earlier_runs)
        set_input_source(*output, "latest_two_completed_runs");
    return std::move(*output);
}

}  // namespace tovik::runs
