/*
 * Chooses the steps a run executes and builds the settings text for a one-step test. Neither
 * function touches the store or shared state: each works on its arguments and answers a value or a
 * sentence.
 */
#include "runs/start/run_step_selection.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/writer.h"
#include "records/workers/step_type.h"
#include "runs/locations/execution_modes.h"

namespace tovik::runs {

// The answer points into `steps`, so the caller must keep that storage alive and unmoved while it
// uses the selection.
Result<std::vector<const records::WorkerStep*>> select_run_steps(std::span<const records::WorkerStep> steps,
                                                                  std::string_view execution_mode,
                                                                  std::optional<std::int64_t> start_position,
                                                                  TestRange range) {
    std::vector<const records::WorkerStep*> selected;
    for (const records::WorkerStep& step : steps) {
        if (!step.is_enabled)
            continue;
        // With a start position of 3 and enabled steps at 1, 3 and 4, `single_step` selects 3 and
        // `from_position` selects 3 and 4.
        bool in_range = !start_position ||
                        (range == TestRange::single_step ? step.position == *start_position
                                                         : step.position >= *start_position);
        if (in_range)
            selected.push_back(&step);
    }
    // Looks at the selection, not at all steps, so a disabled or out-of-range task call does not
    // block the test.
    if (is_isolated_test_mode(execution_mode))
        for (const records::WorkerStep* step : selected)
            if (step->step_type == records::step_types::call_task)
                return fail("Reusable tasks cannot run in an isolated step or from-here test. Run the full task to "
                            "test its calls, approvals, and returned results.");
    if (selected.empty())
        return fail("There are no enabled steps in this test range.");
    return selected;
}

Result<std::string> merge_test_config_override(std::string_view saved, std::string_view override_text) {
    auto saved_value = json::parse(saved);
    if (!saved_value)
        return fail("The saved step setup is unreadable");
    auto override_value = json::parse(override_text);
    if (!override_value)
        return fail("The test setup is unreadable");
    if (!saved_value->is_object())
        return fail("The saved step setup is invalid");
    if (!override_value->is_object())
        return fail("The test setup must contain named settings");
    // Replaces top-level keys whole: {"a":1,"b":{"x":1}} overridden by {"b":{"y":2}} gives
    // {"a":1,"b":{"y":2}}. A null override is stored as null and removes nothing.
    for (auto& [key, value] : override_value->items())
        (*saved_value)[key] = value;
    return json::to_text(*saved_value);
}

}  // namespace tovik::runs
