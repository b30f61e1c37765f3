#pragma once
// Whether one worker step can run with the settings it holds, and a preview of what it
// would do, without doing it: no store, no browser, no AI provider.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/workers/worker_records.h"
#include "support/result.h"

namespace tovik::steps {

// The result a save step would save.
struct SavedResultDraft {
    std::string title;
    std::string content;
    std::optional<std::string> source_url;
};

struct StepValidationOutcome {
    nlohmann::json output;                         // the preview of the step; an object for every type
    std::optional<SavedResultDraft> saved_result;  // a save step without link monitoring
};

// Reads only the step's `step_type` and `config_json`. Answers the first failure sentence
// of the step type's check, which its row of the step type table names ("Step configuration
// is not valid JSON" first, then "This step type is not supported" for a type without
// one) or the outcome. `now` (milliseconds since the Unix epoch) is the reference time of a
// `wait_until` step.
Result<StepValidationOutcome> validate_step_config(const records::WorkerStep& step, int64_t now);

// The same at the current time.
Result<StepValidationOutcome> validate_step_config(const records::WorkerStep& step);

// The settings checks of the worker step types, one for each family of types that are
// checked alike (steps::StepSettingsCheck); the step type table names each type's check.
namespace step_checks {
Result<StepValidationOutcome> page_wait(std::string_view type, const nlohmann::json& settings, int64_t now);
// A click, entered text or a page read: the element it acts on.
Result<StepValidationOutcome> page_element(std::string_view type, const nlohmann::json& settings, int64_t now);
Result<StepValidationOutcome> open_page(std::string_view type, const nlohmann::json& settings, int64_t now);
Result<StepValidationOutcome> session(std::string_view type, const nlohmann::json& settings, int64_t now);
Result<StepValidationOutcome> timed_wait(std::string_view type, const nlohmann::json& settings, int64_t now);
// A local item operation run on no items (after its own first rule, for the three below).
Result<StepValidationOutcome> local_operation(std::string_view type, const nlohmann::json& settings, int64_t now);
Result<StepValidationOutcome> sorting(std::string_view type, const nlohmann::json& settings, int64_t now);
Result<StepValidationOutcome> filtering(std::string_view type, const nlohmann::json& settings, int64_t now);
Result<StepValidationOutcome> deduplication(std::string_view type, const nlohmann::json& settings, int64_t now);
Result<StepValidationOutcome> merge(std::string_view type, const nlohmann::json& settings, int64_t now);
Result<StepValidationOutcome> comparison(std::string_view type, const nlohmann::json& settings, int64_t now);
Result<StepValidationOutcome> calculation(std::string_view type, const nlohmann::json& settings, int64_t now);
Result<StepValidationOutcome> condition(std::string_view type, const nlohmann::json& settings, int64_t now);
Result<StepValidationOutcome> repeated_group(std::string_view type, const nlohmann::json& settings, int64_t now);
Result<StepValidationOutcome> task_call(std::string_view type, const nlohmann::json& settings, int64_t now);
Result<StepValidationOutcome> question(std::string_view type, const nlohmann::json& settings, int64_t now);
Result<StepValidationOutcome> provided_items(std::string_view type, const nlohmann::json& settings, int64_t now);
Result<StepValidationOutcome> save_result(std::string_view type, const nlohmann::json& settings, int64_t now);
// The types whose settings are not checked before a run: the plain preview.
Result<StepValidationOutcome> plain(std::string_view type, const nlohmann::json& settings, int64_t now);
}  // namespace step_checks

}  // namespace tovik::steps
