#pragma once
// The two item steps of a run that read more than their one preceding list: a merge of
// two connected inputs, and a comparison with the same source's items in an earlier run.

#include <nlohmann/json_fwd.hpp>

#include "runs/advance/step_admission.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// The merged output with `summary.inputSource` ("includes_saved_test_inputs" when an
// isolated test reused an earlier run's output, else "current_run"), or the attempt's
// failure: "{label} could not finish: {message}". Reads on `connection`.
Result<nlohmann::json> run_merge_step(store::Database& connection, std::string_view run_id, const AdmittedStep& step,
                                      const nlohmann::json& settings);

// The comparison of the step's current items with those of its source in the latest
// earlier completed run; an isolated test without current input compares the two latest
// earlier runs (`summary.inputSource` "latest_two_completed_runs"). Failures are the
// loaders' texts, the no-input sentences and "{label} could not finish: {message}".
Result<nlohmann::json> run_compare_step(store::Database& connection, std::string_view run_id, const AdmittedStep& step,
                                        const nlohmann::json& settings);

}  // namespace tovik::runs
