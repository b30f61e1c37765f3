#pragma once
// Preparing a tailored résumé or cover letter for one saved job match: the model writes
// from the bound profile's confirmed evidence with no transaction open, every claim is
// checked against that evidence, the document is rendered, and one immediate transaction
// that first proves the evidence unchanged stores it as a new version. Also the run
// engine's operations that prepare one for every job of a run still waiting for one.
// Each call opens its own connections and blocks for the provider: blocking pool or
// scheduler thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/execution/coordinator.h"
#include "records/jobs/candidate_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs {

enum class ApprovalRequest { keep_policy, ask_first };

// The stored résumé as read back after the commit. Refusals are sentences; a model, a
// grounding or a rendering refusal starts with "AI résumé tailoring stopped safely".
// Nothing is stored on any failure.
Result<records::TailoredResume> prepare_tailored_resume(std::string_view worker_id, std::string_view result_id,
                                                        ApprovalRequest approval,
                                                        const std::optional<std::string>& plan_step_id,
                                                        const ai::execution::AiExecutionServices& services);

// The same for the cover letter ("AI cover-letter writing stopped safely").
Result<records::TailoredCoverLetter> prepare_tailored_cover_letter(std::string_view worker_id,
                                                                   std::string_view result_id,
                                                                   ApprovalRequest approval,
                                                                   const std::optional<std::string>& plan_step_id,
                                                                   const ai::execution::AiExecutionServices& services);

// Prepares the document for each job of the run whose queue item is "detail_ready" or
// "resume_ready" and that has none for the bound profile yet, in order; stops at the first
// failure, keeping what was prepared before it. Answers how many were prepared.
Result<std::int64_t> prepare_run_resumes(std::string_view worker_id, std::string_view run_id, ApprovalRequest approval,
                                         const std::optional<std::string>& plan_step_id,
                                         const ai::execution::AiExecutionServices& services);
Result<std::int64_t> prepare_run_cover_letters(std::string_view worker_id, std::string_view run_id,
                                               ApprovalRequest approval, const std::optional<std::string>& plan_step_id,
                                               const ai::execution::AiExecutionServices& services);

// Links the job's queue item, and its attempts of the same run, résumé and profile, to the
// letter; items already submitted or skipped, or applied with another résumé or profile,
// keep theirs. Inside the caller's transaction.
Result<> attach_cover_letter_to_queue(store::Database& connection, std::string_view worker_id,
                                      std::string_view result_id, std::string_view candidate_profile_id,
                                      std::string_view letter_id, std::int64_t now);

}  // namespace tovik::jobs
