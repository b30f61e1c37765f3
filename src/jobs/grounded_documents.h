#pragma once
// The AI half of the job assistant's tailored documents: one grounded skill request made
// from a saved job posting and the career evidence the user confirmed, run through the AI
// execution coordinator. The callers refuse jobs and profiles that are not ready, and
// check, render and store what comes back; nothing is written here but the AI request the
// coordinator records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/execution/coordinator.h"
#include "records/ai/ai_skill_request.h"
#include "support/result.h"

namespace tovik::jobs {

struct GroundedJobDocumentRequest {
    std::string worker_id;
    std::string run_id;                   // the saved job result's worker run
    std::optional<std::string> stage_id;  // none: the document's own stage label
    std::string job_title;
    std::string job_description;
    std::vector<nlohmann::json> career_evidence;  // each normally an object with a text `id`
    std::string approval_policy;                  // exactly "ask_first" asks for review before use
};

// The skill requests of the two documents, every context entry stamped `now_ms`: the saved
// posting ("job:" and the run id) first, then one entry per evidence value with a text `id`;
// review is required only for the approval policy "ask_first", exactly. Pure.
records::AiSkillRequest grounded_resume_request(const GroundedJobDocumentRequest& request, std::int64_t now_ms);
records::AiSkillRequest grounded_cover_letter_request(const GroundedJobDocumentRequest& request,
                                                      std::string_view candidate_name,
                                                      const std::optional<std::string>& company, std::int64_t now_ms);

// The `grounded-resume-tailor` answer as the result's JSON value. An empty evidence list
// fails with "Confirmed career evidence is required before tailoring a resume" before
// anything else; the store's and the coordinator's failures pass on unchanged. Opens its
// own connection and blocks for the provider: call it from the blocking pool.
Result<nlohmann::json> tailor_grounded_resume(const GroundedJobDocumentRequest& request,
                                              const ai::execution::AiExecutionServices& services);

// The `grounded-cover-letter-writer` answer for the candidate named `candidate_name`,
// addressed to `company` when there is one. An empty evidence list fails with "Confirmed
// career evidence is required before writing a cover letter". Same thread rule.
Result<nlohmann::json> write_grounded_cover_letter(const GroundedJobDocumentRequest& request,
                                                   std::string_view candidate_name,
                                                   const std::optional<std::string>& company,
                                                   const ai::execution::AiExecutionServices& services);

}  // namespace tovik::jobs
