#pragma once
// The statements a marketing review runs on the stage step runs of the reviewed execution,
// for the review's own table of effects (?1 is the run, ?2 the stage's step type, ?3 the
// time, which the restored step runs do not take: their decision is cleared). Each moves
// only the step runs a review decides (k_reviewed_step_runs): a stage step run that a stop
// skipped, or one still at work, keeps its status. Nothing here runs a statement; each text
// lives for the whole program.

#include <string_view>

namespace tovik::run_records {

std::string_view reject_marketing_stage_steps();
std::string_view approve_marketing_artifact_steps();
std::string_view approve_marketing_draft_steps();
std::string_view restore_marketing_review_steps();

}  // namespace tovik::run_records
