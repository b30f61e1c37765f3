/*
 * Builds the settings of a new step by finding the row of its type and going through the starting
 * list of that row's form. Fields of the form that are not in that list stay absent from the
 * result.
 */
#include "steps/default_step_settings.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "steps/step_type_table.h"

namespace tovik::steps {

nlohmann::json default_step_settings(std::string_view step_type) {
    nlohmann::json settings = nlohmann::json::object();
    const StepTypeRow* row = find_step_type_row(step_type);
    // An unknown type and a known type without a form both end here with {}.
    if (!row || !row->form)
        return settings;
    for (const StartingValue& start : row->form->starting) {
        const records::StepSetting& setting = *start.setting;
        // The texts are constant data of the table, written as JSON.
        settings[std::string(setting.key)] = MUST(json::parse(start.value.value_or(*setting.default_value)));
    }
    return settings;
}

// The pointer refers to an element of the caller's span, so it must not outlive that storage.
const records::ResponsibilityPlanStep* find_plan_step_by_id(
    std::span<const records::ResponsibilityPlanStep> steps, std::string_view id) {
    for (const records::ResponsibilityPlanStep& step : steps)
        if (step.id == id)
            return &step;
    return nullptr;
}

std::string default_automatic_with_guardrails() {
    return "automatic_with_guardrails";
}

}  // namespace tovik::steps
