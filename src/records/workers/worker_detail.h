#pragma once
// The composite answers that gather other records: everything the worker page shows,
// the start page, the step choices of the plan editor, a page of run history, the
// evidence of one run, and the answer of a signed download import. The builders hand over complete records; these
// only fix the form.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/jobs/candidate_views.h"
#include "records/jobs/employer_board.h"
#include "records/runs/information_request.h"
#include "records/workers/task_readiness.h"
#include "records/workers/plan_steps.h"
#include "records/workers/plan_version.h"
#include "records/engine/record_declaration.h"
#include "records/results/result_views.h"
#include "records/runs/run_views.h"
#include "records/workers/step_catalogue.h"
#include "records/workers/worker_records.h"

namespace tovik::records {

// The employer-board upgrade offered to a job-application worker; `digest` is what
// `upgrade_employer_boards` expects back as `reviewedDigest`.
struct EmployerBoardUpgrade {
    std::vector<EmployerBoardUpgradeEntry> boards;
    std::string digest;
};

// One delayed, retried or skipped scheduled start of a worker; `scheduledFor` and
// `nextRunAt` come from the event's metadata.
struct ScheduleEvent {
    std::string event_type;
    std::string message;
    int64_t created_at = 0;
    std::optional<int64_t> scheduled_for;
    std::optional<int64_t> next_run_at;
};

struct WorkerDetail {
    bool has_saved_plan_draft = false;
    std::vector<ScheduleEvent> schedule_history;  // newest first, at most 12
    std::optional<EmployerBoardUpgrade> employer_board_upgrade;
    nlohmann::json task_calls;
    TaskReadiness readiness;
    nlohmann::json website_permissions;
    nlohmann::json local_execution;
    nlohmann::json library_origin;  // null when none
    bool publisher_owned = false;
    nlohmann::json signed_pack_origin;  // null when none
    Worker worker;
    std::vector<WorkerStep> steps;
    std::vector<WorkerRun> runs;  // first page, at most 30
    std::optional<std::string> history_cursor;
    std::vector<WorkerStepRun> step_runs;        // at most 300
    std::vector<WorkerStepAttempt> step_attempts;  // at most 600
    std::vector<WorkerResult> results;           // at most 30
    std::optional<std::string> recipe_json;
    std::vector<InformationRequest> information_requests;
    std::optional<std::string> candidate_library_revision;
    std::optional<CandidateProfile> candidate_profile;
    std::vector<CandidateProfileFact> candidate_profile_facts;
    std::vector<CandidateCareerEntry> candidate_career_entries;
    std::vector<JobQueueItem> job_application_queue;  // at most 200
    std::vector<JobApplicationBatch> job_application_batches;
    ResponsibilityPlanVersion plan;
};

// One recovery notice of the start page: a schedule review (`kind` "schedule", its message
// and the worker) or a run review (the message, the newest run's id and failed step, each
// written as null when there is none, and the worker). The keys are written in this order.
struct TaskRecoveryEntry {
    std::optional<std::string> kind;                  // left out for a run review
    std::string message;
    std::optional<std::optional<std::string>> run_id;  // left out for a schedule review
    std::optional<std::optional<std::string>> step;    // left out for a schedule review
    std::string worker_id;
};

struct Dashboard {
    std::vector<nlohmann::json> website_permission_issues;  // `message` and `workerId`
    bool acceptance_workspace = false;
    std::vector<TaskRecoveryEntry> recovery;
    std::vector<Worker> workers;
    std::vector<WorkerResult> recent_results;   // at most 8
    std::vector<ActivityEvent> recent_activity;  // at most 12
    int64_t active_count = 0;
    int64_t attention_count = 0;
    int64_t running_count = 0;
};

struct CompatiblePlanStepChoices {
    std::vector<ResponsibilityPlanStep> choices;
    std::vector<BlockedPlanStep> blocked;
};

struct RunHistoryPage {
    std::vector<WorkerRun> runs;  // at most 30, newest first
    std::optional<std::string> next_cursor;
};

// A run as its evidence shows it: the run's own keys, then `sourceRecovery`, the offer to
// reopen a failed source read (null when there is none).
struct EvidenceRun {
    WorkerRun run;
    std::optional<ReopenRunPageRequest> source_recovery;
};

// Everything one run, or the workflow execution it belongs to, left behind.
struct RunEvidence {
    std::vector<EvidenceRun> runs;
    std::vector<WorkerStepRun> step_runs;
    std::vector<WorkerStepAttempt> step_attempts;
    std::vector<WorkerResult> results;
    nlohmann::json task_calls;
};

struct SignedDownloadImportResult {
    WorkerDetail detail;
    bool already_imported = false;
};

const RecordSpec& record_spec(std::type_identity<ScheduleEvent>);
const RecordSpec& record_spec(std::type_identity<EmployerBoardUpgrade>);
const RecordSpec& record_spec(std::type_identity<WorkerDetail>);
const RecordSpec& record_spec(std::type_identity<TaskRecoveryEntry>);
const RecordSpec& record_spec(std::type_identity<Dashboard>);
const RecordSpec& record_spec(std::type_identity<CompatiblePlanStepChoices>);
const RecordSpec& record_spec(std::type_identity<RunHistoryPage>);
const RecordSpec& record_spec(std::type_identity<EvidenceRun>);
const RecordSpec& record_spec(std::type_identity<RunEvidence>);
const RecordSpec& record_spec(std::type_identity<SignedDownloadImportResult>);

// The candidate library revision: the SHA-256, as 64 lowercase hexadecimal digits, of the
// text of a two-element array of the approved facts and the approved career entries,
// each list in the order the worker detail gives them.
std::string candidate_library_revision(const std::vector<CandidateProfileFact>& facts,
                                       const std::vector<CandidateCareerEntry>& entries);

}  // namespace tovik::records
