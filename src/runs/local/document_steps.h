#pragma once
// The job-application and seller-message steps of a run. An isolated test stores what a
// full run would do; the application submission step always refuses.

#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/workers/step_type.h"
#include "runs/advance/step_admission.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// "prepare_tailored_resumes", "prepare_tailored_cover_letters", "prepare_job_applications",
// "submit_job_applications" and "prepare_marketplace_messages": the types whose output
// document_step_output builds.
std::span<const records::StepType> document_step_types();

// The output to store for the admitted document step with its settings as the run engine
// read them, or the attempt's failure. A test
// run's output is its preview (`previewOnly` true, the count 0 and what a full run does);
// the seller-message step checks its setup first in every run, and a full run of it
// prepares the listings' drafts, and the résumé and cover-letter steps prepare one grounded
// document for every job of the run still waiting for one (both block for the AI calls). A
// full run of the application step prepares the attempts of the run's ready queue items in
// one immediate transaction of its own on `connection` (Requires: none open), refusing with
// "Application preparation stopped safely: " and the reason.
Result<nlohmann::json> document_step_output(store::Database& connection, std::string_view run_id,
                                            const AdmittedStep& step, const nlohmann::json& settings);

}  // namespace tovik::runs
