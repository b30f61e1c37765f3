#pragma once
// Whether one worker step can run with the settings it holds, and a preview of what it
// would do, without doing it: no store, no browser, no AI provider.

#include <cstdint>
#include <optional>
#include <string>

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
// of the step type's checks ("Step configuration is not valid JSON" first, then "This
// step type is not supported" for a type it does not cover) or the outcome. `now`
// (milliseconds since the Unix epoch) is the reference time of a `wait_until` step.
Result<StepValidationOutcome> validate_step_config(const records::WorkerStep& step, int64_t now);

// The same at the current time.
Result<StepValidationOutcome> validate_step_config(const records::WorkerStep& step);

}  // namespace tovik::steps
